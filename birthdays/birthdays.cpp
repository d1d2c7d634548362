#include "birthdays/birthdays.h"

#include "text/nameorder.h"
#include "text/utf8.h"

#include <algorithm>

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

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The employees in Access's order of their last names.
std::vector<Employee> inAccessOrder(std::vector<Employee> found) {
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
                                               std::span<const Date> days, const ListRules& rules) {
    std::vector<std::vector<Employee>> found(days.size());
    if (days.empty()) {
        return found;
    }
    // The day whose birthday the row is, found by the filter and used by the taker.
    std::size_t dayOfRow = 0;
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
    for (std::vector<Employee>& day : found) {
        day = inAccessOrder(std::move(day));
    }
    return found;
}

std::vector<Employee> birthdaysOn(const EmployeeSource& source, const Date& day,
                                  const ListRules& rules) {
    return std::move(birthdaysOn(source, std::span<const Date>(&day, 1), rules).front());
}

std::vector<std::string> listLines(const std::vector<Employee>& birthdays, const Date& day,
                                   const ListRules& rules) {
    if (birthdays.empty()) {
        return {std::string(emptyDayLine)};
    }
    std::vector<std::string> lines;
    lines.reserve(2 * birthdays.size());
    for (const Employee& employee : birthdays) {
        std::string line = utf8::repaired(
            trimBlanks(employee.firstName + " " + employee.lastName.value_or(std::string())));
        line += " (" + utf8::repaired(employee.phone) + ")";
        if (rules.showAge) {
            // Only employees with a birthday are listed.
            const int age = day.year - employee.pick.birthday.value_or(day).year;
            line += ": " + std::to_string(age) + " Jahre";
        }
        lines.push_back(std::move(line));
        lines.emplace_back();
    }
    return lines;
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
