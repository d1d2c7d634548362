// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/columns.h"
#include "birthdays/employee.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace wfb::mdb {

class File;
class RowScan;

// The employees of an Access file: the table u_fahrer with its columns Vorname, Nachname,
// Telefon (text), Geburtstag (date/time) and aktiv (yes/no); other columns are ignored. Table and
// column names are matched without regard to case. The file is only read: nothing is written and
// no lock file is made.
class AccessEmployees : public EmployeeSource {
public:
    // Opens the database (see openDatabase: the file of the same name in the program's directory
    // when none lies at the path) and finds the table and its columns. Throws a Failure naming
    // the file and the table or column when one is missing or of another kind, and when the file
    // cannot be read or is damaged.
    // A hiding column, when named ([DB] Ausblenden), is a yes/no column of the table as well; a
    // yes there marks the employee hidden. An entry column, when named ([DB] Eintritt), is a
    // date/time column with the date each employee entered the company.
    AccessEmployees(const std::string& path, const std::string& programDirectory,
                    const std::string& hidingColumn = {}, const std::string& entryColumn = {});
    ~AccessEmployees() override;

    // The path of the file that was opened.
    const std::string& path() const;
    // The file's format, as an administrator names it ("Jet 4 (Access 2000–2003)").
    std::string format() const;

    // Reads the rows in the table's order; only for a row whose birthday and aktiv wanted
    // accepts are its texts converted. Throws a Failure naming the row when it is damaged.
    void employees(const Wanted& wanted, const Take& take) const override;

private:
    void checkPlaces() const;

    std::unique_ptr<File> file_;
    std::unique_ptr<RowScan> rows_;
    // Where the columns of employeeColumns stand in the table.
    std::array<std::size_t, columnCount> columns_{};
    std::optional<std::size_t> hidden_;
    std::optional<std::size_t> entered_;
};

} // namespace wfb::mdb
