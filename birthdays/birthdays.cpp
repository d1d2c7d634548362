#include "birthdays/birthdays.h"

#include "text/nameorder.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdio>

namespace wfb {
namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The employees in Access's order of their last names, or in the simpler order when the
// collation rules cannot be loaded (the failure that says so is kept in simpler).
std::vector<Employee> inAccessOrder(std::vector<Employee> found, std::optional<Failure>& simpler) {
    std::vector<SortName> names;
    names.reserve(found.size());
    for (const Employee& employee : found) {
        names.push_back(employee.lastName ? SortName(*employee.lastName) : std::nullopt);
    }
    std::vector<std::size_t> order;
    try {
        order = accessTextOrder(names);
    } catch (const Failure& failure) {
        // The names still go out, in an order anybody can follow.
        order = simpleTextOrder(names);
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
    if (!pick.active || pick.hidden || !pick.birthday) {
        return false;
    }
    const Date& born = *pick.birthday;
    if (born.month == day.month && born.day == day.day) {
        return true;
    }
    if (born.month != 2 || born.day != 29 || isLeapYear(day.year)) {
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
    return false;
}

std::vector<std::vector<Employee>> birthdaysOn(const EmployeeSource& source,
                                               std::span<const Date> days, const ListRules& rules,
                                               Shortfalls* shortfalls) {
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
                for (dayOfRow = 0; dayOfRow < days.size(); ++dayOfRow) {
                    if (celebratesOn(pick, days[dayOfRow], rules.leapDay)) {
                        return true;
                    }
                }
                return false;
            },
            [&](Employee&& employee) { found[dayOfRow].push_back(std::move(employee)); });
    } catch (const IncompleteRead& failure) {
        if (shortfalls == nullptr) {
            throw;
        }
        unreadable.emplace(failure);
    }
    std::optional<Failure> simpler;
    for (std::vector<Employee>& day : found) {
        day = inAccessOrder(std::move(day), simpler);
    }
    if (shortfalls != nullptr) {
        shortfalls->unreadableRows = std::move(unreadable);
        shortfalls->simplerOrder = std::move(simpler);
    }
    return found;
}

std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day,
                                  const ListRules& rules, Shortfalls* shortfalls) {
    return std::move(
        birthdaysOn(source, std::span<const Date>(&day, 1), rules, shortfalls).front());
}

std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day,
                                   const ListRules& rules) {
    if (birthdays.empty()) {
        return {std::string(emptyDayLine)};
    }
    std::vector<std::string> lines;
    lines.reserve(2 * birthdays.size());
    for (const Employee& employee : birthdays) {
        std::string line =
            utf8::repaired(fullName(employee.firstName, employee.lastName.value_or(std::string())));
        line += " (" + utf8::repaired(employee.phone) + ")";
        // Only employees with a birthday are listed.
        const Date born = employee.pick.birthday.value_or(day);
        if (day < born) {
            line += ": " + futureBirthNote(born);
        } else if (rules.showAge) {
            line += ": " + std::to_string(day.year - born.year) + " Jahre";
        }
        lines.push_back(std::move(line));
        lines.emplace_back();
    }
    return lines;
}

std::string futureBirthNote(const Date& born) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", born.day, born.month, born.year);
    return std::string("Geburtsdatum ") + date + " liegt in der Zukunft, bitte berichtigen";
}

std::string catchUpHeading(const Date& day) {
    static constexpr const char* weekdays[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                               "Freitag", "Samstag",  "Sonntag"};
    static constexpr const char* months[] = {"Januar",    "Februar", "März",     "April",
                                             "Mai",       "Juni",    "Juli",     "August",
                                             "September", "Oktober", "November", "Dezember"};
    return std::string("Nachträglich vom ") + weekdays[weekday(day)] + ", " +
           std::to_string(day.day) + ". " + months[day.month - 1] + ":";
}

std::vector<Date> catchUpDays(const std::optional<Date>& lastSent, const Date& today, int maxDays) {
    std::vector<Date> days;
    if (!lastSent || maxDays <= 0 || !(*lastSent < today)) {
        return days;
    }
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
    std::vector<std::string> lines;
    bool endsWithEmptyLine = todayHadBirthdays;
    for (std::size_t i = 0; i < days.size() && i < birthdays.size(); ++i) {
        if (birthdays[i].empty()) {
            continue;
        }
        if (!endsWithEmptyLine) {
            lines.emplace_back();
        }
        lines.push_back(catchUpHeading(days[i]));
        for (std::string& line : listLines(birthdays[i], days[i], rules)) {
            lines.push_back(std::move(line));
        }
        endsWithEmptyLine = true;
    }
    return lines;
}

} // namespace wfb
