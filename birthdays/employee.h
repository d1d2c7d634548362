#pragma once

#include "birthdays/date.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wfb {

// What decides whether an employee is listed on a day. A source reads these first and the rest
// of an employee only for those wanted.
struct PickFields {
    std::optional<Date> birthday;
    bool active = false;
    bool hidden = false; // the hiding column, when one is named, says yes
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

    // Hands every employee that wanted accepts to take, in the order of the source. The hiding
    // column, when named, is a yes/no column read into PickFields::hidden; empty: none is read
    // and nobody is hidden. Throws a Failure naming what could not be read, a hiding column
    // that is missing or of another kind among it.
    virtual void employees(const std::string& hiddenColumn, const Wanted& wanted,
                           const Take& take) const = 0;
};

// Employees held in memory; their hidden field stands for the value of any hiding column.
class EmployeeList : public EmployeeSource {
public:
    explicit EmployeeList(std::vector<Employee> employees) : employees_(std::move(employees)) {}

    void employees(const std::string& hiddenColumn, const Wanted& wanted,
                   const Take& take) const override {
        for (const Employee& employee : employees_) {
            PickFields pick = employee.pick;
            pick.hidden = pick.hidden && !hiddenColumn.empty();
            if (wanted(pick)) {
                Employee copy = employee;
                copy.pick = pick;
                take(std::move(copy));
            }
        }
    }

private:
    std::vector<Employee> employees_;
};

} // namespace wfb
