// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/columns.h"

namespace wfb {

// Each of the three kinds has its case. A value outside them, such as a cast number, falls through
// to the empty name below.
std::string kindName(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::text:
        return "Text";
    case ColumnKind::date:
        return "Datum/Uhrzeit";
    case ColumnKind::yesNo:
        return "Ja/Nein";
    }
    return {};
}

std::string columnNames() {
    std::string names;
    for (const EmployeeColumn& column : employeeColumns) {
        // Only the first name finds the string still empty, so every later name gets ", " before
        // it. This holds because no column name in employeeColumns is empty.
        names += (names.empty() ? "" : ", ") + std::string(column.name);
    }
    return names;
}

} // namespace wfb
