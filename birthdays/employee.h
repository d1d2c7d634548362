// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"
#include "system/failure.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// What decides whether an employee is listed on a day. A source reads these first and the rest
// of an employee only for those wanted.
struct PickFields {
    std::optional<Date> birthday;
    bool active = false;
    bool hidden = false; // the hiding column ([DB] Ausblenden) the source was opened with says yes
    std::optional<Date> entered = {}; // the date of entry ([DB] Eintritt), of an active employee
};

// An employee as a source yields them. Texts are UTF-8; a missing text is empty, except the last
// name, where a missing one sorts before an empty one.
struct Employee {
    std::string firstName;
    std::optional<std::string> lastName;
    std::string phone;
    PickFields pick;
};

// What a source throws once it has handed over every employee it could read, when some rows
// could not be read or the source says it holds rows that were not met: the employees handed
// over are sound, but the list made of them is not whole. The message names the rows left out
// (by the employee's name where it can be read) or what in the source is damaged.
class IncompleteRead : public Failure {
public:
    using Failure::Failure;
};

// The employee's name as the list shows it: the first and the last name, with the blanks around
// the whole dropped.
std::string fullName(std::string_view firstName, std::string_view lastName);

// The rows a source could not read while it read the others, for the IncompleteRead it throws
// once every row was met.
class UnreadableRows {
public:
    // Where the rows lie, as the message begins: "In der Tabelle „u_fahrer“ der Datenbank „…“".
    explicit UnreadableRows(std::string where) : where_(std::move(where)) {}

    // A row that cannot be read: the employee's name (empty when none could be read), the row's
    // position in the source's order (from 1), and what is wrong with it, said of the row
    // ("hat einen Geburtstag außerhalb der Jahre 100 bis 9999").
    void add(std::string_view name, std::size_t position, std::string_view reason);
    // A failure that says rows are missing altogether (a damaged file); it leads the message.
    void addDamage(std::string message) { damage_ = std::move(message); }

    // Throws the IncompleteRead that names them, when there are any.
    void throwIfAny() const;

private:
    std::string where_;
    std::string damage_;
    std::vector<std::string> rows_;
    std::size_t count_ = 0;
};

// Where the employees come from: the Access file, or a list in memory.
class EmployeeSource {
public:
    using Wanted = std::function<bool(const PickFields&)>;
    using Take = std::function<void(Employee&&)>;

    virtual ~EmployeeSource() = default;

    // Hands every employee that wanted accepts to take, in the order of the source. Throws a
    // Failure naming what could not be read: an IncompleteRead after the others were handed
    // over, when single rows could not be read.
    virtual void employees(const Wanted& wanted, const Take& take) const = 0;

    // Like employees, for a list of some days: a source may leave out employees born neither on
    // one of the days' months and days nor on 29 February (a database server picks the rest by
    // its own statement), but wanted still decides on each it hands over. By default every
    // employee.
    virtual void employeesBornOn(std::span<const Date> days, const Wanted& wanted,
                                 const Take& take) const {
        static_cast<void>(days);
        employees(wanted, take);
    }
};

// Employees held in memory; their hidden field stands for the value of a hiding column.
class EmployeeList : public EmployeeSource {
public:
    explicit EmployeeList(std::vector<Employee> employees) : employees_(std::move(employees)) {}

    void employees(const Wanted& wanted, const Take& take) const override {
        for (const Employee& employee : employees_) {
            if (wanted(employee.pick)) {
                Employee copy = employee;
                take(std::move(copy));
            }
        }
    }

private:
    std::vector<Employee> employees_;
};

} // namespace wfb
