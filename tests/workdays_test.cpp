// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/workdays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wfb {
namespace {

// Comparing dates through their ISO text makes a failing EXPECT_EQ print both dates as readable
// strings.
std::string iso(const Date& day) {
    return isoDate(day);
}

// Each expected date also supplies the year passed to easterSunday, so one table holds both the
// input and the answer.
TEST(Holidays, EasterSundayOnThePublishedDates) {
    const Date published[] = {
        {2024, 3, 31},
        {2025, 4, 20},
        {2026, 4, 5},
        {2027, 3, 28},
        {2028, 4, 16},
        {2029, 4, 1},
        {2030, 4, 21},
        {2019, 4, 21},
        {2000, 4, 23},
        {2011, 4, 24},
        // The earliest and the latest a Sunday of Easter can be.
        {1818, 3, 22},
        {2285, 3, 22},
        {1943, 4, 25},
        {2038, 4, 25},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong year does not hide the others.
    for (const Date& easter : published) {
        EXPECT_EQ(iso(easterSunday(easter.year)), iso(easter));
    }
}

// The published statutory holidays of some states and years (those kept everywhere and the
// state's own), by their days.
struct StateYear {
    // The state whose own holidays are added to those kept everywhere.
    GermanState state;
    int year;
    // The expected days in ascending date order; the whole vector is compared, so
    // statutoryHolidays must return exactly these days, in this order, with no extras or
    // duplicates.
    std::vector<std::string> days;
};

// The BB case lists two Sundays (2024-03-31 and 2024-05-19), so holidays that fall on a Sunday
// must still be returned.
TEST(Holidays, EachStateKeepsItsOwnStatutoryHolidays) {
    using enum GermanState;
    // Several states appear in two years, so that rules which start in a given year are checked on
    // both sides of that year.
    const StateYear cases[] = {
        {BY,
         2026,
         {"2026-01-01", "2026-01-06", "2026-04-03", "2026-04-06", "2026-05-01", "2026-05-14",
          "2026-05-25", "2026-06-04", "2026-08-15", "2026-10-03", "2026-11-01", "2026-12-25",
          "2026-12-26"}},
        {NW,
         2026,
         {"2026-01-01", "2026-04-03", "2026-04-06", "2026-05-01", "2026-05-14", "2026-05-25",
          "2026-06-04", "2026-10-03", "2026-11-01", "2026-12-25", "2026-12-26"}},
        {BE,
         2025,
         {"2025-01-01", "2025-03-08", "2025-04-18", "2025-04-21", "2025-05-01", "2025-05-29",
          "2025-06-09", "2025-10-03", "2025-12-25", "2025-12-26"}},
        {BB,
         2024,
         {"2024-01-01", "2024-03-29", "2024-03-31", "2024-04-01", "2024-05-01", "2024-05-09",
          "2024-05-19", "2024-05-20", "2024-10-03", "2024-10-31", "2024-12-25", "2024-12-26"}},
        {SN,
         2027,
         {"2027-01-01", "2027-03-26", "2027-03-29", "2027-05-01", "2027-05-06", "2027-05-17",
          "2027-10-03", "2027-10-31", "2027-11-17", "2027-12-25", "2027-12-26"}},
        {TH,
         2028,
         {"2028-01-01", "2028-04-14", "2028-04-17", "2028-05-01", "2028-05-25", "2028-06-05",
          "2028-09-20", "2028-10-03", "2028-10-31", "2028-12-25", "2028-12-26"}},
        {HH,
         2029,
         {"2029-01-01", "2029-03-30", "2029-04-02", "2029-05-01", "2029-05-10", "2029-05-21",
          "2029-10-03", "2029-10-31", "2029-12-25", "2029-12-26"}},
        {SL,
         2030,
         {"2030-01-01", "2030-04-19", "2030-04-22", "2030-05-01", "2030-05-30", "2030-06-10",
          "2030-06-20", "2030-08-15", "2030-10-03", "2030-11-01", "2030-12-25", "2030-12-26"}},
        // Before their laws: Frauentag in Mecklenburg-Vorpommern from 2023 on, Reformationstag
        // in Niedersachsen from 2018 on (and everywhere in 2017), Weltkindertag from 2019 on.
        {MV,
         2022,
         {"2022-01-01", "2022-04-15", "2022-04-18", "2022-05-01", "2022-05-26", "2022-06-06",
          "2022-10-03", "2022-10-31", "2022-12-25", "2022-12-26"}},
        {MV,
         2023,
         {"2023-01-01", "2023-03-08", "2023-04-07", "2023-04-10", "2023-05-01", "2023-05-18",
          "2023-05-29", "2023-10-03", "2023-10-31", "2023-12-25", "2023-12-26"}},
        {NI,
         2016,
         {"2016-01-01", "2016-03-25", "2016-03-28", "2016-05-01", "2016-05-05", "2016-05-16",
          "2016-10-03", "2016-12-25", "2016-12-26"}},
        {NI,
         2017,
         {"2017-01-01", "2017-04-14", "2017-04-17", "2017-05-01", "2017-05-25", "2017-06-05",
          "2017-10-03", "2017-10-31", "2017-12-25", "2017-12-26"}},
        {TH,
         2018,
         {"2018-01-01", "2018-03-30", "2018-04-02", "2018-05-01", "2018-05-10", "2018-05-21",
          "2018-10-03", "2018-10-31", "2018-12-25", "2018-12-26"}},
    };
    for (const StateYear& c : cases) {
        SCOPED_TRACE(c.year);
        std::vector<std::string> days;
        for (const Holiday& holiday : statutoryHolidays(c.state, c.year)) {
            days.push_back(iso(holiday.day));
        }
        // The state is streamed as its underlying integer, which identifies the failing case.
        EXPECT_EQ(days, c.days) << static_cast<int>(c.state);
    }
}

// In every year listed, 23 November is not itself a Wednesday, so each expected day falls in the
// week just before it.
TEST(Holidays, BussUndBettagIsTheWednesdayBefore23November) {
    const std::pair<int, const char*> published[] = {
        {2023, "2023-11-22"}, {2024, "2024-11-20"}, {2025, "2025-11-19"}, {2026, "2026-11-18"},
        {2027, "2027-11-17"}, {2028, "2028-11-22"}, {2029, "2029-11-21"}, {2030, "2030-11-20"},
    };
    for (const auto& [year, day] : published) {
        // Saxony is used because its 2027 list above includes 2027-11-17, the same day this table
        // expects.
        const std::vector<Holiday> holidays = statutoryHolidays(GermanState::SN, year);
        // The projection &Holiday::name makes find compare each holiday's name with the German
        // text, not the whole struct.
        const auto found = std::ranges::find(holidays, "Buß- und Bettag", &Holiday::name);
        // ASSERT ends the test at the first year without the holiday, before found would be
        // dereferenced.
        ASSERT_NE(found, holidays.end());
        EXPECT_EQ(iso(found->day), day);
    }
}

// Working days: the weekdays set, less the holidays of the states and the fixed days.
TEST(WorkingDays, WeekdaysLessHolidays) {
    using enum GermanState;
    // The seven flags run Monday to Sunday: the Friday 2026-12-11 works and the Saturday after it
    // does not. The fixed days are month/day pairs that recur every year, as the 2026 and 2027
    // cases for 24 December show.
    WorkCalendar office{true, {true, true, true, true, true, false, false}, {BY}, {{12, 24}}};
    WorkCalendar northRhine{true, {true, true, true, true, true, false, false}, {NW}, {}};
    // Each case holds the calendar to use, the day, and whether that day is expected to be a
    // working day.
    const std::tuple<const WorkCalendar*, Date, bool> cases[] = {
        {&office, {2026, 12, 11}, true},  // a Friday
        {&office, {2026, 12, 12}, false}, // Saturday
        {&office, {2026, 12, 13}, false}, // Sunday
        {&office, {2026, 12, 24}, false}, // a fixed day
        {&office, {2027, 12, 24}, false},
        {&office, {2026, 5, 1}, false}, // Tag der Arbeit, a Friday
        {&office, {2026, 6, 4}, false}, // Fronleichnam
        {&office, {2026, 8, 14}, true},
        {&office, {2025, 8, 15}, false}, // Mariä Himmelfahrt in Bayern
        {&northRhine, {2025, 8, 15}, true},
        {&northRhine, {2026, 6, 4}, false},
        {&northRhine, {2026, 1, 6}, true}, // Heilige Drei Könige only in BW, BY, ST
        {&office, {2026, 1, 6}, false},
        {&northRhine, {2026, 12, 24}, true},
    };
    for (const auto& [calendar, day, working] : cases) {
        EXPECT_EQ(isWorkingDay(*calendar, day), working) << iso(day);
    }
    // A default-constructed calendar counts even Christmas Day 2026 as a working day.
    EXPECT_TRUE(isWorkingDay(WorkCalendar{}, {2026, 12, 25}));
}

// freeDaysAfter returns the unbroken run of non-working days that starts the day after the given
// day and ends at the next working day. freeDaysBefore returns the same kind of run before the
// day, in ascending order.
TEST(WorkingDays, TheFreeDaysAroundADay) {
    const WorkCalendar office{true,
                              {true, true, true, true, true, false, false},
                              {GermanState::BY},
                              {{12, 24}, {12, 31}}};
    // Converts a list of dates to ISO strings, so that mismatches print readably.
    const auto isoDays = [](const std::vector<Date>& days) {
        std::vector<std::string> texts;
        for (const Date& day : days) {
            texts.push_back(iso(day));
        }
        return texts;
    };
    using Days = std::vector<std::string>;
    // Friday 11 December 2026: the weekend follows, and Monday the 14th is a working day again.
    EXPECT_EQ(isoDays(freeDaysAfter(office, {2026, 12, 11})), (Days{"2026-12-12", "2026-12-13"}));
    // Thursday 10 December: Friday works, so the run is empty.
    EXPECT_EQ(isoDays(freeDaysAfter(office, {2026, 12, 10})), Days{});
    // Thursday 30 April: the holiday on Friday joins with the weekend.
    EXPECT_EQ(isoDays(freeDaysAfter(office, {2026, 4, 30})),
              (Days{"2026-05-01", "2026-05-02", "2026-05-03"}));
    // Christmas to New Year: 24, 25, 26, 27 December after Wednesday 23 December 2026.
    EXPECT_EQ(isoDays(freeDaysAfter(office, {2026, 12, 23})),
              (Days{"2026-12-24", "2026-12-25", "2026-12-26", "2026-12-27"}));
    // The run crosses into 2027, so both the fixed day 31 December and the 2027 holiday on 1
    // January must be found.
    EXPECT_EQ(isoDays(freeDaysAfter(office, {2026, 12, 30})),
              (Days{"2026-12-31", "2027-01-01", "2027-01-02", "2027-01-03"}));
    // Tuesday 7 April 2026: Easter Monday, the weekend and Good Friday lie before it, and the run
    // is returned earliest first.
    EXPECT_EQ(isoDays(freeDaysBefore(office, {2026, 4, 7})),
              (Days{"2026-04-03", "2026-04-04", "2026-04-05", "2026-04-06"}));
    // Tuesday 15 December: Monday the 14th works, so nothing comes before it.
    EXPECT_EQ(isoDays(freeDaysBefore(office, {2026, 12, 15})), Days{});
    // With a default calendar every following day works, so the run is empty.
    EXPECT_EQ(isoDays(freeDaysAfter(WorkCalendar{}, {2026, 12, 11})), Days{});
    // No working day at all: at most a month ahead.
    const WorkCalendar never{true, {false, false, false, false, false, false, false}, {}, {}};
    // The count 31 pins the bound in days; the function returns instead of looping for ever.
    EXPECT_EQ(freeDaysAfter(never, {2026, 12, 11}).size(), 31u);
}

} // namespace
} // namespace wfb
