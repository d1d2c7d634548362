// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/date.h"

#include <cstdio>
#include <ctime>

namespace wfb {
namespace {

// The proleptic Gregorian calendar both ways (days from and to the civil date).
long daysFromCivil(long year, long month, long day) {
    // Years are counted from March, so that 29 February is the last day of its year and January
    // and February belong to the year before. For example, 2024-02-29 becomes year 2023 with
    // dayOfYear (153·11+2)/5 + 28 = 365.
    year -= month <= 2;
    // An era is 400 years of 146097 days. Subtracting 399 first makes the division round down for
    // negative years, because / in C++ truncates toward zero.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The constant shifts the count so that 1970-01-01 yields 0.
    return era * 146097 + dayOfEra - 719468;
}

Date civilFromDays(long days) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // This is the month counted from March (0) to February (11), the same shift that daysFromCivil
    // applies, undone two lines below.
    const long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long year = yearOfEra + era * 400 + (month <= 2);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

bool isDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

Date localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared one.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

long daysSinceEpoch(const Date& date) {
    return daysFromCivil(date.year, date.month, date.day);
}

Date dateFromDaysSinceEpoch(long days) {
    return civilFromDays(days);
}

Date addDays(const Date& date, long days) {
    return civilFromDays(daysSinceEpoch(date) + days);
}

int weekday(const Date& date) {
    // 1 January 1970 was a Thursday.
    const long days = daysSinceEpoch(date) + 3;
    // In C++, % of a negative number is negative, hence the correction. For example, days = -1
    // gives (-1 % 7 + 7) % 7 = 6, a Sunday.
    return static_cast<int>(days >= 0 ? days % 7 : (days % 7 + 7) % 7);
}

std::optional<Date> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !isDigits(text.substr(0, 4)) ||
        !isDigits(text.substr(5, 2)) || !isDigits(text.substr(8, 2))) {
        return std::nullopt;
    }
    const Date date{number(text.substr(0, 4)), number(text.substr(5, 2)),
                    number(text.substr(8, 2))};
    // The round trip through the day count rejects days the month lacks: 2025-02-29 comes back as
    // 2025-03-01, which is unequal.
    if (date.month < 1 || date.month > 12 || date.day < 1 || addDays(date, 0) != date) {
        return std::nullopt;
    }
    return date;
}

std::string isoDate(const Date& date) {
    char text[48];
    // An int year beyond four digits is written in full, and the buffer is large enough for any
    // int.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

} // namespace wfb
