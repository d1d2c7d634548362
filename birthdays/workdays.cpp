// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/workdays.h"

#include <algorithm>

namespace wfb {
namespace {

bool among(GermanState state, std::initializer_list<GermanState> states) {
    return std::ranges::find(states, state) != states.end();
}

// The Wednesday before 23 November.
Date repentanceDay(int year) {
    const Date november23{year, 11, 23};
    // Days back to the Wednesday before: 1 from Thursday, ..., 7 from a Wednesday.
    const int back = (weekday(november23) + 7 - 2 - 1) % 7 + 1;
    return addDays(november23, -back);
}

} // namespace

Date easterSunday(int year) {
    // The Gregorian computus as Meeus gives it (after the anonymous New York correspondent).
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    // The sum divided by 31 is the month (3 or 4), and its remainder plus one is the day.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return {year, month, day};
}

std::vector<Holiday> statutoryHolidays(GermanState state, int year) {
    using enum GermanState;
    const Date easter = easterSunday(year);
    // These are counted from Easter Sunday: Good Friday is two days before, Easter Monday one day
    // after, Ascension 39 days after and Whit Monday 50 days after.
    std::vector<Holiday> days{
        {{year, 1, 1}, "Neujahr"},
        {addDays(easter, -2), "Karfreitag"},
        {addDays(easter, 1), "Ostermontag"},
        {{year, 5, 1}, "Tag der Arbeit"},
        {addDays(easter, 39), "Christi Himmelfahrt"},
        {addDays(easter, 50), "Pfingstmontag"},
        {{year, 10, 3}, "Tag der Deutschen Einheit"},
        {{year, 12, 25}, "1. Weihnachtstag"},
        {{year, 12, 26}, "2. Weihnachtstag"},
    };
    // Each holiday a state adds is appended only when its condition holds. The order is fixed by
    // the sort below.
    const auto add = [&](bool kept, Date day, std::string_view name) {
        if (kept) {
            days.push_back({day, name});
        }
    };
    add(among(state, {BW, BY, ST}), {year, 1, 6}, "Heilige Drei Könige");
    add((state == BE && year >= 2019) || (state == MV && year >= 2023), {year, 3, 8},
        "Internationaler Frauentag");
    add(among(state, {BB, HE}), easter, "Ostersonntag");
    add(among(state, {BB, HE}), addDays(easter, 49), "Pfingstsonntag");
    add(among(state, {BW, BY, HE, NW, RP, SL}), addDays(easter, 60), "Fronleichnam");
    add(among(state, {BY, SL}), {year, 8, 15}, "Mariä Himmelfahrt");
    add(state == TH && year >= 2019, {year, 9, 20}, "Weltkindertag");
    add(among(state, {BB, MV, SN, ST, TH}) || (among(state, {HB, HH, NI, SH}) && year >= 2018) ||
            year == 2017,
        {year, 10, 31}, "Reformationstag");
    add(among(state, {BW, BY, NW, RP, SL}), {year, 11, 1}, "Allerheiligen");
    add(state == SN, repentanceDay(year), "Buß- und Bettag");
    // A stable sort keeps the order of appending for two holidays on one day. For example, in 2008
    // Easter fell on 23 March, so Ascension fell on 1 May and stays after "Tag der Arbeit".
    std::ranges::stable_sort(days,
                             [](const Holiday& a, const Holiday& b) { return a.day < b.day; });
    return days;
}

bool isWorkingDay(const WorkCalendar& calendar, const Date& day) {
    // Without a calendar, every day counts as a working day.
    if (!calendar.set) {
        return true;
    }
    // weekdays is indexed like weekday(), 0 for Monday to 6 for Sunday. A false entry marks a
    // weekday without work.
    if (!calendar.weekdays[static_cast<std::size_t>(weekday(day))]) {
        return false;
    }
    // Fixed days match by month and day alone, in every year.
    if (std::ranges::find(calendar.fixedDays, MonthAndDay{day.month, day.day}) !=
        calendar.fixedDays.end()) {
        return false;
    }
    // The holidays of every configured state are computed anew for each day asked about. A holiday
    // of any one state makes the day free.
    return std::ranges::none_of(calendar.states, [&](GermanState state) {
        return std::ranges::any_of(statutoryHolidays(state, day.year),
                                   [&](const Holiday& holiday) { return holiday.day == day; });
    });
}

std::vector<Date> freeDaysAfter(const WorkCalendar& calendar, const Date& day) {
    std::vector<Date> days;
    // The walk stops at the first working day or after maxLookAheadDays. The cap ends the loop
    // even for a calendar in which no day is a working day, and an unset calendar yields no days.
    for (Date next = addDays(day, 1);
         calendar.set && days.size() < maxLookAheadDays && !isWorkingDay(calendar, next);
         next = addDays(next, 1)) {
        days.push_back(next);
    }
    return days;
}

std::vector<Date> freeDaysBefore(const WorkCalendar& calendar, const Date& day) {
    std::vector<Date> days;
    for (Date before = addDays(day, -1);
         calendar.set && days.size() < maxLookAheadDays && !isWorkingDay(calendar, before);
         before = addDays(before, -1)) {
        // Days are found walking backward, so each is inserted at the front to keep the oldest
        // first.
        days.insert(days.begin(), before);
    }
    return days;
}

} // namespace wfb
