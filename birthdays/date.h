// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wfb {

// A day of the Gregorian calendar.
struct Date {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31

    friend bool operator==(const Date&, const Date&) = default;
    friend bool operator<(const Date& a, const Date& b) {
        if (a.year != b.year) {
            return a.year < b.year;
        }
        return a.month != b.month ? a.month < b.month : a.day < b.day;
    }
};

// Days since 1 January 1970 (negative before).
long daysSinceEpoch(const Date& date);

// The day that many days after 1 January 1970 (before it for a negative number).
Date dateFromDaysSinceEpoch(long days);

// The day a number of days later (earlier for a negative number).
Date addDays(const Date& date, long days);

// The weekday, 0 for Monday to 6 for Sunday.
int weekday(const Date& date);

// Whether the text is a day written as ISO 8601 does, "2026-12-12", and that day exists.
std::optional<Date> parseIsoDate(std::string_view text);

// The day as ISO 8601 writes it: "2026-12-12".
std::string isoDate(const Date& date);

// The machine's local date, now.
Date localToday();

} // namespace wfb
