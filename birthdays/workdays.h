// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"
#include "settings/settings.h"

#include <string_view>
#include <vector>

namespace wfb {

// Easter Sunday of a year of the Gregorian calendar.
Date easterSunday(int year);

// A statutory holiday: its day and its name.
struct Holiday {
    Date day;
    std::string_view name;
    friend bool operator==(const Holiday&, const Holiday&) = default;
};

// The statutory holidays of a German state in a year, in the order of the days: the nine kept
// everywhere and those the state's law adds, from the year that law took effect (Frauentag in
// Berlin since 2019 and in Mecklenburg-Vorpommern since 2023, Reformationstag in Bremen, Hamburg,
// Niedersachsen and Schleswig-Holstein since 2018 and everywhere in 2017, Weltkindertag in
// Thüringen since 2019). Holidays only some towns or parts keep are left out (Fronleichnam in
// parts of Sachsen and Thüringen, the Augsburger Friedensfest), except Mariä Himmelfahrt in
// Bayern, kept in most of its towns and taken here for the whole state.
std::vector<Holiday> statutoryHolidays(GermanState state, int year);

// Whether a day is a working day of the calendar: one of its weekdays and none of its holidays.
// Every day is when the calendar is not set.
bool isWorkingDay(const WorkCalendar& calendar, const Date& day);

// The days without work directly after the day (before the next working day), at most
// maxLookAheadDays of them; none when the calendar is not set.
std::vector<Date> freeDaysAfter(const WorkCalendar& calendar, const Date& day);

// The days without work directly before the day (after the last working day before it), oldest
// first, at most maxLookAheadDays of them; none when the calendar is not set.
std::vector<Date> freeDaysBefore(const WorkCalendar& calendar, const Date& day);

} // namespace wfb
