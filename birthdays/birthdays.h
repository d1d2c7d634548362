// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/employee.h"
#include "settings/settings.h"

#include <cstddef>
#include <optional>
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

// The line of a list on a day without work, whose birthdays a working day's list before it
// covered, or that the next working day's list will.
inline constexpr std::string_view freeDayCoveredLine =
    "Heute ist kein Arbeitstag: Die Geburtstage von heute standen schon in der Liste des letzten "
    "Arbeitstags.";
inline constexpr std::string_view freeDayLaterLine =
    "Heute ist kein Arbeitstag: Die Geburtstage von heute folgen mit der Liste des nächsten "
    "Arbeitstags.";

// The list's lines for the birthdays of the day (UTF-8, every name as stored): for each employee
// the entry line "Vorname Nachname (Telefon): N Jahre" (without ": N Jahre" when the rules leave
// the age out) and an empty line; for none, the empty-day line. The name is the first and the last
// name with the blanks around the whole dropped; the age is the day's year less the year of birth.
// A birth date after the day has no age: the line says instead that the date lies in the future
// (futureBirthNote), so that someone mends the record.
std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day,
                                   const ListRules& rules);

// A day as the list's headings name it: "Samstag, 12. Dezember".
std::string dayName(const Date& day);

// What an entry line says of a birth date after the list's day, behind ": ", for that date.
std::string futureBirthNote(const Date& born);

// The heading of a day caught up: "Nachträglich vom Samstag, 12. Dezember:".
std::string catchUpHeading(const Date& day);

// The heading of a day without work listed ahead: "Vorab für Samstag, 12. Dezember:".
std::string aheadHeading(const Date& day);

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

// The years in the company an employee celebrates on the day: active, not hidden, with a date of
// entry of the day's month and day (29 February as the leap-day rule names it) that many years
// before, and those years among the rules' anniversaries. Nothing otherwise.
std::optional<int> serviceYearsOn(const PickFields& pick, const Date& day, const ListRules& rules);

// The days a list of today covers.
struct ListDays {
    Date today;
    std::vector<Date> caughtUp;  // before today, oldest first
    std::vector<Date> ahead;     // the days without work after today, listed ahead
    std::vector<Date> lookAhead; // the days after lastCovered the list looks ahead to
    // The last day whose birthdays count as handed off with the list: the last of the days
    // without work after today when they are listed before, today otherwise.
    Date lastCovered;
    // Today is no working day: the list covers no day (the days before it or the next working
    // day's list does), and nothing is remembered.
    bool freeToday = false;
};

// The days of a list of today, from the last day handed off (none: not known) and the rules:
//   - caught up: with [Option] Nachholen (catchUpDays) the days since the last day handed off,
//     that many back. With a work calendar, the days since then up to maxCatchUpDays back when
//     Nachholen is not set, so that a day missed is never lost; with FreieTage=nachher at least
//     the days without work directly before today, those alone when no day is known.
//   - ahead: with FreieTage=vorher, the days without work directly after today, but none already
//     handed off.
//   - look-ahead: [Option] Vorschau days after lastCovered.
// On a day without work none of these: its birthdays belong to a working day's list.
ListDays listDays(const std::optional<Date>& lastHandedOff, const Date& today, int catchUpDays,
                  const ListRules& rules);

// The list's lines below the template, and how many birthdays today has.
struct ComposedList {
    std::vector<std::string> lines;
    std::size_t todayCount = 0;
};

// Composes the list of the days with one pass over the source: today's part (the listLines of
// today), the days caught up under their headings (catchUpLines), the days ahead each under its
// heading with the age reached that day, the service anniversaries of all these days under
// "Dienstjubiläen:", and the birthdays of the look-ahead under "Vorschau bis <Tag>:", each line
// with its day. A part without anyone is left out, except today's. On a day without work the one
// line that says where its birthdays stand.
//
// lastHandedOff is the last day handed off before this list, for that line. Rows that cannot be
// read and names put in the simpler order are noted in shortfalls, as birthdaysOn does; without
// it, unreadable rows are thrown.
ComposedList composeList(const EmployeeSource& source, const ListDays& days, const ListRules& rules,
                         const std::optional<Date>& lastHandedOff = {},
                         Shortfalls* shortfalls = nullptr);

} // namespace wfb
