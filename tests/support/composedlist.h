#pragma once

#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "system/failure.h"
#include "text/listtext.h"

#include <cstddef>
#include <functional>
#include <memory>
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
// result.
inline Composed composeFrom(const std::function<std::unique_ptr<EmployeeSource>()>& open,
                            const Date& date, const ListRules& rules = {}) {
    Composed result;
    try {
        const std::unique_ptr<EmployeeSource> source = open();
        const std::vector<Employee> birthdays = birthdaysOn(*source, date, rules);
        result.count = birthdays.size();
        ListText list;
        for (const std::string& line : listLines(birthdays, date, rules)) {
            list.appendLine(line);
        }
        result.list = listFileBytes(list.whole(), ListEncoding::automatic);
    } catch (const Failure& failure) {
        result.failure = failure.what();
        result.kind = failure.kind();
    }
    return result;
}

} // namespace wfb::test
