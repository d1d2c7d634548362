#pragma once

#include "birthdays/employee.h"

#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// Whether an employee is listed on the day: active, with a birthday of the day's month and day
// (someone born on 29 February is listed on 29 February only).
bool celebratesOn(const PickFields& pick, const Date& day);

// The employees of the source who are listed on the day, ordered by last name as Access orders
// text (equal names in the source's order).
std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day);

// The line of a day without birthdays, and the format of an employee's line: name, telephone,
// the age reached. Both Windows-1252.
inline constexpr std::string_view emptyDayLine = "Keine Geburtstage am heutigen Tag.";
inline constexpr const char* entryFormat = "%s (%s): %d Jahre";

// The list's lines for the birthdays of the day (Windows-1252): for each employee the entry line
// and an empty line; for none, the empty-day line. The name is the first and the last name with
// the blanks around the whole dropped; the age is the day's year less the year of birth.
std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day);

} // namespace wfb
