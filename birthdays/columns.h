// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The table of employees and the columns the list reads from it, the same for the Access file and
// a database server: their names (matched without regard to case) and kinds. A column more is an
// entry more here, a field more of Employee, and a value more each source reads.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace wfb {

// The kinds of column the list reads.
enum class ColumnKind { text, date, yesNo };

struct EmployeeColumn {
    std::string_view name;
    ColumnKind kind;
};

// Where each column stands in employeeColumns: the texts first, then the birthday and aktiv.
enum ColumnIndex : std::size_t {
    firstNameColumn,
    lastNameColumn,
    phoneColumn,
    birthdayColumn,
    activeColumn,
    columnCount,
};

// The table the employees are read from (on a database server, unless [DB] Tabelle names another).
inline constexpr std::string_view employeeTableName = "u_fahrer";

inline constexpr std::array<EmployeeColumn, columnCount> employeeColumns{{
    {"Vorname", ColumnKind::text},
    {"Nachname", ColumnKind::text},
    {"Telefon", ColumnKind::text},
    {"Geburtstag", ColumnKind::date},
    {"aktiv", ColumnKind::yesNo},
}};

// The columns that hold text: those before birthdayColumn.
inline constexpr std::size_t textColumnCount = birthdayColumn;

// The kind as Access names it: "Text", "Datum/Uhrzeit", "Ja/Nein".
std::string kindName(ColumnKind kind);

// The columns as a message lists them: "Vorname, Nachname, Telefon, Geburtstag, aktiv".
std::string columnNames();

} // namespace wfb
