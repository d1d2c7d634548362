// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/columns.h"
#include "birthdays/employee.h"

#include <memory>
#include <string>

namespace wfb::odbc {

// Where the employees lie on a database server, from the settings.
struct ServerSettings {
    std::string connectionString; // [DB] ODBC
    std::string password;         // [DB] Pass: passed as PWD when the string names none
    std::string table = std::string(employeeTableName);
    int timeoutSeconds = 30; // for connecting, and again for the statement
    // A yes/no column whose yes leaves an employee out of the list (a null is no); empty: none.
    std::string hidingColumn;
    // A date column with the day each employee entered the company; empty: none.
    std::string entryColumn = {};
};

// The employees of a table or view on a database server, over ODBC: the columns Vorname,
// Nachname, Telefon (any character type), Geburtstag (DATE or TIMESTAMP, with or without a time
// zone: the day as the server shows it counts) and aktiv (BOOLEAN, BIT or an integer, non-zero
// meaning yes), looked up in the server's catalog without regard to case and quoted as the
// server spells them; the entry column, when named, is a date column as Geburtstag. Only active
// employees are read, in blocks of rows, by one prepared statement whose only input is a bound
// parameter. Nothing is written.
class OdbcEmployees : public EmployeeSource {
public:
    // Connects, finds the table and its columns and prepares the statement. Throws a Failure in
    // German with the driver's SQLSTATE and text when the server is not reachable, refuses the
    // login or does not answer in time (its kind: passing, or a setting that makes no sense),
    // when the table or a column is missing or of another kind, and when the table's name is no
    // identifier. The password appears in no message.
    explicit OdbcEmployees(const ServerSettings& settings);
    ~OdbcEmployees() override;

    // The database as messages name it: the connection string without its password.
    const std::string& label() const;

    // Runs the statement and hands over the employees in the server's order; texts are
    // converted only for those wanted accepts.
    void employees(const Wanted& wanted, const Take& take) const override;
    // The same, where the server itself picks those born on the days' months and days (up to
    // eight days) or on 29 February, when its driver translates ODBC's MONTH and DAYOFMONTH
    // (psqlODBC, MariaDB's, SQL Server's); every active employee otherwise.
    void employeesBornOn(std::span<const Date> days, const Wanted& wanted,
                         const Take& take) const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace wfb::odbc
