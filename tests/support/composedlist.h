// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "system/failure.h"
#include "text/listtext.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wfb::test {

// What composing the list of a day gave: the list text (begun empty), the number of birthdays,
// and the failure's message and kind (empty when nothing failed).
struct Composed {
    std::string list;
    std::size_t count = 0;
    std::string failure;
    FailureKind kind = FailureKind::other;
};

// The list of a day from the employees of the source that open gives, as the list file holds it
// (Windows-1252 where every character fits); a failure, also one of opening, is kept in the
// result. As in the program, rows that cannot be read leave the others listed, and the failure
// names them; so does the failure that put the names in the simpler order.
inline Composed composeFrom(const std::function<std::unique_ptr<EmployeeSource>()>& open,
                            const Date& date, const ListRules& rules = {}) {
    Composed result;
    try {
        const std::unique_ptr<EmployeeSource> source = open();
        Shortfalls shortfalls;
        const std::vector<Employee> birthdays = birthdaysOn(*source, date, rules, &shortfalls);
        result.count = birthdays.size();
        ListText list;
        for (const std::string& line : listLines(birthdays, date, rules)) {
            list.appendLine(line);
        }
        result.list = listFileBytes(list.whole(), ListEncoding::automatic);
        for (const std::optional<Failure>& failure :
             {shortfalls.unreadableRows, shortfalls.simplerOrder}) {
            if (failure && result.failure.empty()) {
                result.failure = failure->what();
                result.kind = failure->kind();
            }
        }
    } catch (const Failure& failure) {
        result.failure = failure.what();
        result.kind = failure.kind();
    }
    return result;
}

} // namespace wfb::test
