#pragma once

#include "birthdays/date.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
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

// Where the employees come from: the Access file, or a list in memory.
class EmployeeSource {
public:
    using Wanted = std::function<bool(const PickFields&)>;
    using Take = std::function<void(Employee&&)>;

    virtual ~EmployeeSource() = default;

    // Hands every employee that wanted accepts to take, in the order of the source. Throws a
    // Failure naming what could not be read.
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
