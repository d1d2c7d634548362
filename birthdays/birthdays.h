#pragma once

#include "birthdays/employee.h"
#include "settings/settings.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// Whether an employee is listed on the day: active, not hidden, with a birthday of the day's
// month and day. Someone born on 29 February is listed on 29 February, and in a year without it
// on the day the leap-day rule names (28 February or 1 March; none by default).
bool celebratesOn(const PickFields& pick, const Date& day, LeapDayRule leapDay);

// What kept the lists from being whole or in Access's order, while they hold all the rest.
struct Shortfalls {
    // Rows the source could not read (its IncompleteRead): the lists lack them.
    std::optional<Failure> unreadableRows;
    // The collation rules could not be loaded: the names stand in the simpler order.
    std::optional<Failure> simplerOrder;
};

// The employees of the source who are listed on the day, ordered by last name as Access orders
// text (equal names in the source's order). The rules name the leap day; those the source
// marks hidden are left out. Without Access's order at hand (ICU), the names are put in the
// simpler order instead. Given shortfalls, the list of what could be read is returned and they
// say what is missing; without, the source's IncompleteRead is thrown.
std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day,
                                  const ListRules& rules, Shortfalls* shortfalls = nullptr);

// The same for several days with one pass over the source: the birthdays of each day, in the
// order of the days.
std::vector<std::vector<Employee>> birthdaysOn(const EmployeeSource& source,
                                               std::span<const Date> days, const ListRules& rules,
                                               Shortfalls* shortfalls = nullptr);

// The list's format.
//
// The line of a day without birthdays.
inline constexpr std::string_view emptyDayLine = "Keine Geburtstage am heutigen Tag.";

// The list's lines for the birthdays of the day (UTF-8, every name as stored): for each employee
// the entry line "Vorname Nachname (Telefon): N Jahre" (without ": N Jahre" when the rules leave
// the age out) and an empty line; for none, the empty-day line. The name is the first and the last
// name with the blanks around the whole dropped; the age is the day's year less the year of birth.
// A birth date after the day has no age: the line says instead that the date lies in the future
// (futureBirthNote), so that someone mends the record.
std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day,
                                   const ListRules& rules);

// What an entry line says of a birth date after the list's day, behind ": ", for that date.
std::string futureBirthNote(const Date& born);

// The heading of a day caught up: "Nachträglich vom Samstag, 12. Dezember:".
std::string catchUpHeading(const Date& day);

// The days a list of today catches up: those after the last day whose list went out and before
// today, at most maxDays back, oldest first. None without a last day, for maxDays 0, and when
// the last day is today or later (the clock went back).
std::vector<Date> catchUpDays(const std::optional<Date>& lastSent, const Date& today, int maxDays);

// The lines that follow today's part for the days caught up, given with their birthdays: for each
// day with birthdays its heading and its lines (with the age reached on that day); a day without
// birthdays gets nothing. Each heading stands after one empty line: after today's part that
// ends with an entry's empty line nothing more is needed, after the empty-day line one is added.
std::vector<std::string> catchUpLines(std::span<const Date> days,
                                      const std::vector<std::vector<Employee>>& birthdays,
                                      const ListRules& rules, bool todayHadBirthdays);

} // namespace wfb
