// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/birthdays.h"

#include "birthdays/workdays.h"
#include "text/nameorder.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>

namespace wfb {
namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Whether a date comes back on the day: the same month and day, and 29 February in a year
// without it on the day the leap-day rule names.
bool recursOn(const Date& date, const Date& day, LeapDayRule leapDay) {
    // An exact month and day match also covers 29 February in a leap year.
    if (date.month == day.month && date.day == day.day) {
        return true;
    }
    // Only a 29 February date in a year without one reaches the leap-day rule. Example: born
    // 2000-02-29 with on28February matches 2023-02-28 but not 2024-02-28, since 2024 has its own
    // 29th.
    if (date.month != 2 || date.day != 29 || isLeapYear(day.year)) {
        return false;
    }
    switch (leapDay) {
    case LeapDayRule::only29February:
        return false;
    case LeapDayRule::on28February:
        return day.month == 2 && day.day == 28;
    case LeapDayRule::on1March:
        return day.month == 3 && day.day == 1;
    }
    // Reached only for a value outside the three named rules.
    return false;
}

// "Vorname Nachname (Telefon)": the name with the blanks around the whole dropped.
std::string nameAndPhone(const Employee& employee) {
    // A missing last name counts as empty. Name and phone are both repaired, so the line is valid
    // UTF-8 even from damaged rows.
    return utf8::repaired(fullName(employee.firstName, employee.lastName.value_or(std::string()))) +
           " (" + utf8::repaired(employee.phone) + ")";
}

// The headings of the days, each after one empty line (none needed after one that ends a part),
// with the lines of the day's birthdays; a day without birthdays gets nothing.
std::vector<std::string> daySections(std::span<const Date> days,
                                     const std::vector<std::vector<Employee>>& birthdays,
                                     const ListRules& rules, bool endsWithEmptyLine,
                                     std::string (*heading)(const Date&)) {
    // endsWithEmptyLine says whether the text before these sections already ends in a blank line;
    // after the first section it is always true, because listLines ends each employee with one.
    std::vector<std::string> lines;
    // Walks only as far as the shorter of the two lists.
    for (std::size_t i = 0; i < days.size() && i < birthdays.size(); ++i) {
        if (birthdays[i].empty()) {
            continue;
        }
        if (!endsWithEmptyLine) {
            lines.emplace_back();
        }
        lines.push_back(heading(days[i]));
        for (std::string& line : listLines(birthdays[i], days[i], rules)) {
            lines.push_back(std::move(line));
        }
        endsWithEmptyLine = true;
    }
    return lines;
}

// The employees in Access's order of their last names, or in the simpler order when the
// collation rules cannot be loaded (the failure that says so is kept in simpler).
std::vector<Employee> inAccessOrder(std::vector<Employee> found, std::optional<Failure>& simpler) {
    std::vector<SortName> names;
    names.reserve(found.size());
    for (const Employee& employee : found) {
        // Rows without a last name get an empty SortName, which the order functions receive as
        // well.
        names.push_back(employee.lastName ? SortName(*employee.lastName) : std::nullopt);
    }
    std::vector<std::size_t> order;
    // The order functions return indices into found rather than sorted copies, so each Employee is
    // moved once below.
    try {
        order = accessTextOrder(names);
    } catch (const Failure& failure) {
        // The names still go out, in an order anybody can follow.
        order = simpleTextOrder(names);
        // emplace replaces any earlier note, so across several calls simpler holds the message of
        // the latest fallback.
        simpler.emplace(std::string(failure.what()) + "; die Namen stehen daher in einfacher "
                                                      "Reihenfolge (nach Großbuchstaben, Umlaute "
                                                      "hinter Z)");
    }
    std::vector<Employee> ordered;
    ordered.reserve(found.size());
    for (const std::size_t at : order) {
        ordered.push_back(std::move(found[at]));
    }
    return ordered;
}

} // namespace

bool celebratesOn(const PickFields& pick, const Date& day, LeapDayRule leapDay) {
    // Inactive, hidden or birthday-less rows never count, whatever the date.
    return pick.active && !pick.hidden && pick.birthday && recursOn(*pick.birthday, day, leapDay);
}

std::optional<int> serviceYearsOn(const PickFields& pick, const Date& day, const ListRules& rules) {
    // A service anniversary needs the entry date to recur on the day under the same leap-day rule
    // as birthdays.
    if (!pick.active || pick.hidden || !pick.entered ||
        !recursOn(*pick.entered, day, rules.leapDay)) {
        return std::nullopt;
    }
    // Example: entered 2000-05-10, day 2025-05-10 gives 25, kept only if 25 is among
    // rules.anniversaryYears.
    const int years = day.year - pick.entered->year;
    if (std::ranges::find(rules.anniversaryYears, years) == rules.anniversaryYears.end()) {
        return std::nullopt;
    }
    return years;
}

std::vector<std::vector<Employee>> birthdaysOn(const EmployeeSource& source,
                                               std::span<const Date> days, const ListRules& rules,
                                               Shortfalls* shortfalls) {
    // One result vector per requested day, in the order of days.
    std::vector<std::vector<Employee>> found(days.size());
    if (days.empty()) {
        return found;
    }
    // The day whose birthday the row is, found by the filter and used by the taker.
    std::size_t dayOfRow = 0;
    std::optional<Failure> unreadable;
    try {
        source.employeesBornOn(
            days,
            [&](const PickFields& pick) {
                // The filter records the first matching day in dayOfRow, and the taker files the
                // row under it. This relies on the source calling the taker for a row before it
                // filters the next.
                for (dayOfRow = 0; dayOfRow < days.size(); ++dayOfRow) {
                    if (celebratesOn(pick, days[dayOfRow], rules.leapDay)) {
                        return true;
                    }
                }
                return false;
            },
            [&](Employee&& employee) { found[dayOfRow].push_back(std::move(employee)); });
    } catch (const IncompleteRead& failure) {
        // Without a Shortfalls to report into, a partial read fails the whole call; with one, the
        // rows read so far are kept and the failure is recorded.
        if (shortfalls == nullptr) {
            throw;
        }
        unreadable.emplace(failure);
    }
    std::optional<Failure> simpler;
    // Each day is sorted separately, so names are ordered within a day, never across days.
    for (std::vector<Employee>& day : found) {
        day = inAccessOrder(std::move(day), simpler);
    }
    // Both fields are always written, so an earlier Shortfalls left in them is cleared when
    // nothing went wrong.
    if (shortfalls != nullptr) {
        shortfalls->unreadableRows = std::move(unreadable);
        shortfalls->simplerOrder = std::move(simpler);
    }
    return found;
}

std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day,
                                  const ListRules& rules, Shortfalls* shortfalls) {
    // The span holds exactly one day, so front() is its only result.
    return std::move(
        birthdaysOn(source, std::span<const Date>(&day, 1), rules, shortfalls).front());
}

std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day,
                                   const ListRules& rules) {
    if (birthdays.empty()) {
        // A day without birthdays yields just the one fixed line, with no blank line after it.
        return {std::string(emptyDayLine)};
    }
    std::vector<std::string> lines;
    // Two lines per employee: the entry and the blank line that follows it.
    lines.reserve(2 * birthdays.size());
    for (const Employee& employee : birthdays) {
        std::string line = nameAndPhone(employee);
        // Only employees with a birthday are listed.
        const Date born = employee.pick.birthday.value_or(day);
        // A birth date after the listed day (a mistyped year, say) gets a correction note instead
        // of a negative age.
        if (day < born) {
            line += ": " + futureBirthNote(born);
        } else if (rules.showAge) {
            // The day is the anniversary itself, so the year difference is the age: born 1975,
            // listed in 2025, gives 50, marked round when 50 is in rules.roundAges.
            const int age = day.year - born.year;
            line += ": " + std::to_string(age) + " Jahre";
            // Marked only where the age is shown: the mark would tell the age hidden.
            if (std::ranges::find(rules.roundAges, age) != rules.roundAges.end()) {
                line += " – runder Geburtstag";
            }
        }
        lines.push_back(std::move(line));
        lines.emplace_back();
    }
    return lines;
}

std::string futureBirthNote(const Date& born) {
    char date[16];
    // "DD.MM.YYYY" takes 10 characters plus the terminator, well within the buffer; snprintf cuts
    // anything longer rather than overrunning.
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", born.day, born.month, born.year);
    return std::string("Geburtsdatum ") + date + " liegt in der Zukunft, bitte berichtigen";
}

std::string dayName(const Date& day) {
    static constexpr const char* weekdays[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                               "Freitag", "Samstag",  "Sonntag"};
    static constexpr const char* months[] = {"Januar",    "Februar", "März",     "April",
                                             "Mai",       "Juni",    "Juli",     "August",
                                             "September", "Oktober", "November", "Dezember"};
    // weekday() is read as 0 for Monday, matching the array. Example: 2025-03-03 gives "Montag, 3.
    // März".
    return std::string(weekdays[weekday(day)]) + ", " + std::to_string(day.day) + ". " +
           months[day.month - 1];
}

std::string catchUpHeading(const Date& day) {
    return "Nachträglich vom " + dayName(day) + ":";
}

std::string aheadHeading(const Date& day) {
    return "Vorab für " + dayName(day) + ":";
}

std::vector<Date> catchUpDays(const std::optional<Date>& lastSent, const Date& today, int maxDays) {
    std::vector<Date> days;
    // With no record, no allowance, or a last send on or after today (same day, or a clock set
    // back), there is nothing to catch up.
    if (!lastSent || maxDays <= 0 || !(*lastSent < today)) {
        return days;
    }
    // Counts the days strictly between the last send and today. Example: sent 2025-03-03, today
    // 2025-03-06, maxDays 5: min(5, 2) = 2, giving 03-04 and 03-05, oldest first.
    const long back =
        std::min<long>(maxDays, daysSinceEpoch(today) - daysSinceEpoch(*lastSent) - 1);
    for (long i = back; i >= 1; --i) {
        days.push_back(addDays(today, -i));
    }
    return days;
}

std::vector<std::string> catchUpLines(std::span<const Date> days,
                                      const std::vector<std::vector<Employee>>& birthdays,
                                      const ListRules& rules, bool todayHadBirthdays) {
    return daySections(days, birthdays, rules, todayHadBirthdays, catchUpHeading);
}

ListDays listDays(const std::optional<Date>& lastHandedOff, const Date& today, int catchUpDays,
                  const ListRules& rules) {
    const WorkCalendar& calendar = rules.calendar;
    ListDays days;
    days.today = today;
    days.lastCovered = today;
    // A free today ends here: no catch-up, no ahead days and no look-ahead; composeList then
    // writes a single line.
    if (!isWorkingDay(calendar, today)) {
        days.freeToday = true;
        return days;
    }
    if (!calendar.set) {
        // Without a work calendar, only days since the last hand-off are caught up, limited by
        // catchUpDays.
        days.caughtUp = wfb::catchUpDays(lastHandedOff, today, catchUpDays);
    } else {
        const bool after = calendar.freeDays == FreeDaysRule::caughtUpAfter;
        const std::vector<Date> freeBefore =
            after ? freeDaysBefore(calendar, today) : std::vector<Date>();
        // The limit is the configured count, or maxCatchUpDays when that is not positive, and
        // never fewer than the free days just before today, so a whole holiday run fits.
        int back = catchUpDays > 0 ? catchUpDays : maxCatchUpDays;
        back = std::max(back, static_cast<int>(freeBefore.size()));
        // With no hand-off on record, the free days before today stand in for the missed days;
        // with the caughtUpAfter rule off, that list is empty.
        days.caughtUp = lastHandedOff ? wfb::catchUpDays(lastHandedOff, today, back) : freeBefore;
        if (!after) {
            // A day an earlier list covered ahead stays covered; a remembered day beyond them
            // is the clock that went back, and covers nothing.
            const std::vector<Date> freeAfter = freeDaysAfter(calendar, today);
            // If the last hand-off already reaches the last free day after today, ahead stays
            // empty; otherwise all of those free days are listed ahead.
            const bool coveredBefore =
                lastHandedOff && !freeAfter.empty() && !(freeAfter.back() < *lastHandedOff);
            for (const Date& day : freeAfter) {
                if (!coveredBefore || *lastHandedOff < day) {
                    days.ahead.push_back(day);
                }
                // lastCovered moves to the last free day even when it was not listed again, so the
                // look-ahead starts after the holiday run.
                days.lastCovered = day;
            }
        }
    }
    for (int i = 1; i <= rules.lookAheadDays; ++i) {
        // Example: lastCovered Sunday 2025-03-09 with lookAheadDays 2 gives 10 and 11 March.
        days.lookAhead.push_back(addDays(days.lastCovered, i));
    }
    return days;
}

namespace {

// The employees of each day, and those with a service anniversary on each day of the list's own.
struct Found {
    std::vector<std::vector<Employee>> birthdays;     // for each of the days
    std::vector<std::vector<Employee>> anniversaries; // for each of the list's own days
};

// A single pass over the source fills both tables: wanted accepts a row matching any birthday day
// or any own-day anniversary, and take files it under every day it matches.
Found findAll(const EmployeeSource& source, std::span<const Date> days,
              std::span<const Date> ownDays, const ListRules& rules, Shortfalls* shortfalls) {
    Found found{std::vector<std::vector<Employee>>(days.size()),
                std::vector<std::vector<Employee>>(ownDays.size())};
    // Anniversaries are looked for only when an entry column is set and at least one year count is
    // configured.
    const bool anniversaries = !rules.entryColumn.empty() && !rules.anniversaryYears.empty();
    const auto wanted = [&](const PickFields& pick) {
        return std::ranges::any_of(
                   days, [&](const Date& day) { return celebratesOn(pick, day, rules.leapDay); }) ||
               (anniversaries && std::ranges::any_of(ownDays, [&](const Date& day) {
                    return serviceYearsOn(pick, day, rules).has_value();
                }));
    };
    const auto take = [&](Employee&& employee) {
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (celebratesOn(employee.pick, days[i], rules.leapDay)) {
                // employee is a named reference here, so push_back copies it; one person can
                // appear under a birthday and an anniversary at once.
                found.birthdays[i].push_back(employee);
            }
        }
        for (std::size_t i = 0; anniversaries && i < ownDays.size(); ++i) {
            if (serviceYearsOn(employee.pick, ownDays[i], rules)) {
                found.anniversaries[i].push_back(employee);
            }
        }
    };
    // A server may pick the employees born on the days itself, but not those who entered on
    // them.
    std::optional<Failure> unreadable;
    try {
        // employees() delivers every row, since anniversaries depend on the entry date, which the
        // born-on query does not narrow by.
        if (anniversaries) {
            source.employees(wanted, take);
        } else {
            source.employeesBornOn(days, wanted, take);
        }
    } catch (const IncompleteRead& failure) {
        if (shortfalls == nullptr) {
            throw;
        }
        unreadable.emplace(failure);
    }
    std::optional<Failure> simpler;
    for (std::vector<Employee>& day : found.birthdays) {
        day = inAccessOrder(std::move(day), simpler);
    }
    for (std::vector<Employee>& day : found.anniversaries) {
        day = inAccessOrder(std::move(day), simpler);
    }
    if (shortfalls != nullptr) {
        shortfalls->unreadableRows = std::move(unreadable);
        shortfalls->simplerOrder = std::move(simpler);
    }
    return found;
}

} // namespace

ComposedList composeList(const EmployeeSource& source, const ListDays& days, const ListRules& rules,
                         const std::optional<Date>& lastHandedOff, Shortfalls* shortfalls) {
    if (days.freeToday) {
        // A list sent on a holiday (the timer runs Monday to Friday) neither repeats the
        // birthdays listed ahead nor takes them from the working day that catches them up.
        const bool covered = lastHandedOff && !(*lastHandedOff < days.today);
        // A free day yields one line and a todayCount of 0. Covered means the last hand-off is on
        // or after today.
        return {{covered ? std::string(freeDayCoveredLine) : std::string(freeDayLaterLine)}, 0};
    }
    // The days whose birthdays are read: today, caught up, ahead, look-ahead; the list's own
    // days, oldest first, for the service anniversaries.
    std::vector<Date> all{days.today};
    all.insert(all.end(), days.caughtUp.begin(), days.caughtUp.end());
    all.insert(all.end(), days.ahead.begin(), days.ahead.end());
    all.insert(all.end(), days.lookAhead.begin(), days.lookAhead.end());
    // Caught-up days come before today and ahead days after it, so own runs oldest first.
    std::vector<Date> own(days.caughtUp);
    own.push_back(days.today);
    own.insert(own.end(), days.ahead.begin(), days.ahead.end());
    // In found.birthdays index 0 is today, followed by the caught-up, ahead and look-ahead days in
    // that order; at walks these ranges below.
    Found found = findAll(source, all, own, rules, shortfalls);

    ComposedList list;
    list.todayCount = found.birthdays.front().size();
    list.lines = listLines(found.birthdays.front(), days.today, rules);
    // Today's block ends in a blank line only when it listed someone; the lone empty-day line
    // needs a blank added before the next heading.
    bool endsWithEmptyLine = list.todayCount > 0;
    const auto append = [&](std::vector<std::string> lines) {
        if (!lines.empty()) {
            list.lines.insert(list.lines.end(), std::make_move_iterator(lines.begin()),
                              std::make_move_iterator(lines.end()));
            // Updated from each appended block, so section() and daySections know whether to add a
            // separating blank line.
            endsWithEmptyLine = list.lines.back().empty();
        }
    };
    // Moves the vectors out of found.birthdays, so each range must be taken only once, in order.
    const auto birthdaysOf = [&](std::size_t first, std::size_t count) {
        return std::vector<std::vector<Employee>>(
            std::make_move_iterator(found.birthdays.begin() + static_cast<long>(first)),
            std::make_move_iterator(found.birthdays.begin() + static_cast<long>(first + count)));
    };
    std::size_t at = 1;
    append(catchUpLines(days.caughtUp, birthdaysOf(at, days.caughtUp.size()), rules,
                        endsWithEmptyLine));
    at += days.caughtUp.size();
    append(daySections(days.ahead, birthdaysOf(at, days.ahead.size()), rules, endsWithEmptyLine,
                       aheadHeading));
    at += days.ahead.size();

    // A heading preceded by a blank line only when the list does not already end in one.
    const auto section = [&](std::string heading) {
        std::vector<std::string> lines;
        if (!endsWithEmptyLine) {
            lines.emplace_back();
        }
        lines.push_back(std::move(heading));
        return lines;
    };
    if (std::ranges::any_of(found.anniversaries, [](const auto& day) { return !day.empty(); })) {
        std::vector<std::string> lines = section("Dienstjubiläen:");
        for (std::size_t i = 0; i < own.size(); ++i) {
            for (const Employee& employee : found.anniversaries[i]) {
                // The dereference relies on findAll having kept the employee for this day only
                // when serviceYearsOn gave a value.
                std::string line = nameAndPhone(employee) + ": " +
                                   std::to_string(*serviceYearsOn(employee.pick, own[i], rules)) +
                                   " Jahre im Unternehmen";
                // Anniversaries falling on a caught-up or ahead day name that day; today's stand
                // without a date.
                if (own[i] != days.today) {
                    line += " am " + dayName(own[i]);
                }
                lines.push_back(std::move(line));
                lines.emplace_back();
            }
        }
        append(std::move(lines));
    }

    // The last range of found.birthdays, aligned index for index with days.lookAhead.
    const std::vector<std::vector<Employee>> lookAhead = birthdaysOf(at, days.lookAhead.size());
    if (std::ranges::any_of(lookAhead, [](const auto& day) { return !day.empty(); })) {
        std::vector<std::string> lines =
            section("Vorschau bis " + dayName(days.lookAhead.back()) + ":");
        for (std::size_t i = 0; i < lookAhead.size(); ++i) {
            if (lookAhead[i].empty()) {
                continue;
            }
            for (std::string& line : listLines(lookAhead[i], days.lookAhead[i], rules)) {
                // Blank separators stay bare; each entry gets its day's name in front, e.g.
                // "Montag, 10. März: " plus the name line.
                lines.push_back(line.empty() ? std::move(line)
                                             : dayName(days.lookAhead[i]) + ": " + line);
            }
        }
        append(std::move(lines));
    }
    return list;
}

} // namespace wfb
