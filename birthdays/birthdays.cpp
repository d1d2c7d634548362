#include "birthdays/birthdays.h"

#include "text/codepage.h"
#include "text/nameorder.h"

#include <cstdio>

namespace wfb {
namespace {

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string entryLine(const std::string& name, const std::string& phone, int age) {
    const int length = std::snprintf(nullptr, 0, entryFormat, name.c_str(), phone.c_str(), age);
    std::string line(static_cast<std::size_t>(length), '\0');
    std::snprintf(line.data(), line.size() + 1, entryFormat, name.c_str(), phone.c_str(), age);
    return line;
}

} // namespace

bool celebratesOn(const PickFields& pick, const Date& day) {
    return pick.active && pick.birthday && pick.birthday->month == day.month &&
           pick.birthday->day == day.day;
}

std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day) {
    std::vector<Employee> found;
    source.employeesBornOn(
        std::span(&day, 1), [&day](const PickFields& pick) { return celebratesOn(pick, day); },
        [&found](Employee&& employee) { found.push_back(std::move(employee)); });
    std::vector<SortName> names;
    names.reserve(found.size());
    for (const Employee& employee : found) {
        names.push_back(employee.lastName ? SortName(*employee.lastName) : std::nullopt);
    }
    std::vector<Employee> ordered;
    ordered.reserve(found.size());
    for (const std::size_t at : accessTextOrder(names)) {
        ordered.push_back(std::move(found[at]));
    }
    return ordered;
}

std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day) {
    if (birthdays.empty()) {
        return {std::string(emptyDayLine)};
    }
    std::vector<std::string> lines;
    lines.reserve(2 * birthdays.size());
    for (const Employee& employee : birthdays) {
        const std::string name = cp1252::fromUtf8(
            trimBlanks(employee.firstName + " " + employee.lastName.value_or(std::string())));
        // Only employees with a birthday are listed.
        const int age = day.year - employee.pick.birthday.value_or(day).year;
        lines.push_back(entryLine(name, cp1252::fromUtf8(employee.phone), age));
        lines.emplace_back();
    }
    return lines;
}

} // namespace wfb
