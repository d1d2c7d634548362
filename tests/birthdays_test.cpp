// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/birthdays.h"
#include "text/nameorder.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace wfb {
namespace {

// Builds an Employee in the field order first name, last name, phone, then the pick part, whose
// birthday and active flag come from the last two arguments. Every other pick field keeps its
// default; hidden and entered are set afterwards where a case needs them.
Employee employee(const char* first, std::optional<std::string> last, const char* phone,
                  std::optional<Date> birthday, bool active = true) {
    return {first, std::move(last), phone, {birthday, active}};
}

// The last names of the employees, in their order ("-" for a missing one).
std::vector<std::string> lastNames(const std::vector<Employee>& employees) {
    // Writing "-" for a missing last name keeps it apart from an empty one (""), so the expected
    // orders can show that the two sort differently.
    std::vector<std::string> names;
    for (const Employee& e : employees) {
        names.push_back(e.lastName.value_or("-"));
    }
    return names;
}

// The source order here is what the expected orders fall back on when names compare equal. Five
// people are born on 11 December, but Brandt is inactive. Lang has no birthday. Fischer is born on
// 29 February 1988, Wagner on 1 March and Abel on 10 December.
const EmployeeList staff({
    employee("Uwe", "Brandt", "1", Date{1975, 12, 11}, false),
    employee("Klaus", "Zimmermann", "2", Date{1966, 12, 11}),
    employee("Otto", "Lang", "3", std::nullopt),
    employee("Maria", "Fischer", "4", Date{1988, 2, 29}),
    employee("Jürgen", "Müller", "5", Date{1980, 12, 11}),
    employee("", std::nullopt, "6", Date{2001, 12, 11}),
    employee("Tom", "Wagner", "7", Date{1999, 3, 1}),
    employee("Eva", "müller", "8", Date{1990, 12, 11}),
    employee("Ida", "", "9", Date{1990, 12, 11}),
    employee("Petra", "Abel", "10", Date{1991, 12, 10}),
});

TEST(Birthdays, ActiveEmployeesBornOnTheDayInAccessOrder) {
    const std::pair<Date, std::vector<std::string>> cases[] = {
        // Brandt is inactive; the missing name first, then the empty one; equal names (without
        // regard to case) in the source's order.
        {{2026, 12, 11}, {"-", "", "Müller", "müller", "Zimmermann"}},
        // Born on 29 February: listed on that day only, not on 28 February or 1 March.
        {{2028, 2, 29}, {"Fischer"}},
        {{2027, 2, 28}, {}},
        {{2027, 3, 1}, {"Wagner"}},
        // Lang has no birthday and is never listed.
        {{2026, 1, 1}, {}},
    };
    // Empty rules ({}) are the defaults. Around the leap day they give the same result as
    // only29February in the leap-day cases below: Fischer appears on 29 February 2028 but on
    // neither 28 February nor 1 March 2027.
    for (const auto& [day, expected] : cases) {
        EXPECT_EQ(lastNames(birthdaysOn(staff, day, {})), expected)
            << day.year << "-" << day.month << "-" << day.day;
    }
}

TEST(Birthdays, ListLinesNameTheEmployeeThePhoneAndTheAge) {
    const std::vector<Employee> birthdays = {
        employee("Jürgen", "Müller", "089 123456", Date{1980, 12, 11}),
        employee("", "Neumann", "0221 55555", Date{2001, 12, 11}),
        employee(" Ingrid", "Roth  ", "", Date{2026, 12, 11}),
        employee("Łukasz", std::nullopt, "€ 1", Date{1926, 12, 11}),
    };
    // Ages come from the list's day: 2026 - 1980 = 46, 2026 - 2001 = 25, 2026 - 1926 = 100, and
    // someone born that very day is 0. Each entry is followed by an empty line. An empty first
    // name leaves no leading space before the last name. Spaces around " Ingrid" and "Roth  " are
    // trimmed, and an empty phone still leaves "()".
    EXPECT_EQ(listLines(birthdays, {2026, 12, 11}, {}),
              (std::vector<std::string>{
                  "Jürgen Müller (089 123456): 46 Jahre",
                  "",
                  "Neumann (0221 55555): 25 Jahre",
                  "",
                  "Ingrid Roth (): 0 Jahre",
                  "",
                  // Every name as stored, also beyond Windows-1252.
                  "Łukasz (€ 1): 100 Jahre",
                  "",
              }));
    // With nobody to list, the result is the single empty-day line, with no empty line after it.
    EXPECT_EQ(listLines({}, {2026, 12, 11}, {}),
              std::vector<std::string>{"Keine Geburtstage am heutigen Tag."});
}

// A birth date after the list's day (a year typed wrong) is listed without an age, never a
// negative one, with or without ages; born that very day is 0 years.
TEST(Birthdays, ABirthDateInTheFutureIsListedWithANoteInsteadOfAnAge) {
    const std::vector<Employee> birthdays = {
        employee("Jürgen", "Müller", "1", Date{2079, 12, 11}),
        employee("Lia", "Sommer", "2", Date{2026, 12, 11}),
        employee("Maria", "Fischer", "3", Date{2028, 2, 29}),
    };
    // The future note writes the birth date as day.month.year with two-digit day and month.
    // 29.02.2028 counts as future because it comes after 11 December 2026, even though that day
    // exists.
    const std::vector<std::string> withAge{
        "Jürgen Müller (1): Geburtsdatum 11.12.2079 liegt in der Zukunft, bitte berichtigen",
        "",
        "Lia Sommer (2): 0 Jahre",
        "",
        "Maria Fischer (3): Geburtsdatum 29.02.2028 liegt in der Zukunft, bitte berichtigen",
        "",
    };
    EXPECT_EQ(listLines(birthdays, {2026, 12, 11}, {}), withAge);
    ListRules noAge;
    noAge.showAge = false;
    // Only Lia's line (index 2) carries an age, so only that line loses it; the future notes stay
    // word for word when ages are off.
    std::vector<std::string> withoutAge = withAge;
    withoutAge[2] = "Lia Sommer (2)";
    EXPECT_EQ(listLines(birthdays, {2026, 12, 11}, noAge), withoutAge);
}

// A source that hands over what it could read, then says some rows could not be read.
class HalfReadable : public EmployeeSource {
public:
    // Hands over every readable row through take before throwing. Because of that order, the
    // caller already holds the rows when the failure arrives. Staff rows go through unchanged, so
    // the result matches the first expectation in the birthdays-on-the-day cases.
    void employees(const Wanted& wanted, const Take& take) const override {
        staff.employees(wanted, take);
        UnreadableRows unreadable("In der Tabelle „u_fahrer“");
        // A named row is reported as "die Zeile von Otto Lang". The unnamed row at position 11 is
        // reported by its number, as "die 11. Zeile", as the expected message shows.
        unreadable.add("Otto Lang", 3, "hat einen Geburtstag außerhalb der Jahre 100 bis 9999");
        unreadable.add("", 11, "ist nicht lesbar");
        // Throws only because rows were added. The message starts with the table prefix, then
        // gives the count (2), then each row with its reason, separated by "; ".
        unreadable.throwIfAny();
    }
};

// Rows that cannot be read leave the others listed when the caller takes the shortfall, and
// throw otherwise; without ICU the names go out in the simpler order, with the reason.
TEST(Birthdays, ShortfallsLeaveTheRestListed) {
    const std::string unreadable =
        "In der Tabelle „u_fahrer“ sind 2 Zeilen nicht lesbar und fehlen in der Liste: die Zeile "
        "von Otto Lang hat einen Geburtstag außerhalb der Jahre 100 bis 9999; die 11. Zeile ist "
        "nicht lesbar";
    Shortfalls shortfalls;
    // With a Shortfalls pointer, the unreadable rows are recorded there instead of thrown, and the
    // rows read are still filtered and ordered as usual. simplerOrder stays empty while ICU is in
    // use.
    EXPECT_EQ(lastNames(birthdaysOn(HalfReadable(), {2026, 12, 11}, {}, &shortfalls)),
              (std::vector<std::string>{"-", "", "Müller", "müller", "Zimmermann"}));
    ASSERT_TRUE(shortfalls.unreadableRows);
    EXPECT_EQ(shortfalls.unreadableRows->what(), unreadable);
    EXPECT_FALSE(shortfalls.simplerOrder);
    try {
        // Without a Shortfalls pointer the same source throws IncompleteRead with the same
        // message. ADD_FAILURE only runs if nothing is thrown.
        birthdaysOn(HalfReadable(), {2026, 12, 11}, {});
        ADD_FAILURE() << "no failure";
    } catch (const IncompleteRead& failure) {
        EXPECT_EQ(failure.what(), unreadable);
    }

    // Naming a library that cannot be loaded makes ordering fall back to the simpler order and
    // record why in simplerOrder. The missing name still comes first, then names compared in upper
    // case with umlauts after Z: ABEL < ZIEGLER < ÖZ.
    useCollationLibrary("libicui18n-nicht-vorhanden.so");
    Shortfalls withoutIcu;
    const std::vector<Employee> simple =
        birthdaysOn(EmployeeList({employee("A", "Öz", "1", Date{1980, 12, 11}),
                                  employee("B", "ziegler", "2", Date{1980, 12, 11}),
                                  employee("C", std::nullopt, "3", Date{1980, 12, 11}),
                                  employee("D", "Abel", "4", Date{1980, 12, 11})}),
                    {2026, 12, 11}, {}, &withoutIcu);
    // Reset before the ASSERT below, so that a failing assertion, which returns early, cannot
    // leave later cases without ICU.
    useCollationLibrary({});
    EXPECT_EQ(lastNames(simple), (std::vector<std::string>{"-", "Abel", "ziegler", "Öz"}));
    ASSERT_TRUE(withoutIcu.simplerOrder);
    EXPECT_EQ(std::string(withoutIcu.simplerOrder->what()),
              "Die Sortierung nach Nachnamen ist nicht verfügbar (ICU: "
              "libicui18n-nicht-vorhanden.so: cannot open shared object file: No such file or "
              "directory); die Namen stehen daher in einfacher Reihenfolge (nach Großbuchstaben, "
              "Umlaute hinter Z)");
    // ICU again once it can be loaded.
    Shortfalls withIcu;
    // After the reset ICU loads again: all five are listed and no simpler-order note is recorded.
    EXPECT_EQ(lastNames(birthdaysOn(HalfReadable(), {2026, 12, 11}, {}, &withIcu)).size(), 5u);
    EXPECT_FALSE(withIcu.simplerOrder);
}

// Builds rules that differ from the defaults only in the leap-day rule, showing ages and the
// hidden column.
ListRules rulesOf(LeapDayRule leapDay, bool showAge = true, std::string hiddenColumn = {}) {
    ListRules rules;
    rules.leapDay = leapDay;
    rules.showAge = showAge;
    rules.hiddenColumn = std::move(hiddenColumn);
    return rules;
}

// The lines of a day's list from the staff above, under the rules.
std::vector<std::string> linesOf(const Date& day, const ListRules& rules) {
    // The same rules pick the employees and write the lines, so the leap-day rule decides who is
    // listed while ages are still counted to the given day.
    return listLines(birthdaysOn(staff, day, rules), day, rules);
}

// One day, the leap-day rule in force, and the exact lines expected for the staff list.
struct LeapDayCase {
    Date day;
    LeapDayRule rule;
    std::vector<std::string> lines;
};

TEST(Birthdays, BornOn29FebruaryListedOnTheDayTheLeapDayRuleNames) {
    using enum LeapDayRule;
    const std::vector<std::string> none{"Keine Geburtstage am heutigen Tag."};
    const std::vector<std::string> fischer39{"Maria Fischer (4): 39 Jahre", ""};
    const std::vector<std::string> wagner28{"Tom Wagner (7): 28 Jahre", ""};
    // Fischer is born on 29 February 1988, so her age is 2027 - 1988 = 39 on either replacement
    // day. Under on1March she is listed on 1 March ahead of Wagner, since F sorts before W.
    const LeapDayCase cases[] = {
        // 2027 has no 29 February.
        {{2027, 2, 28}, only29February, none},
        {{2027, 2, 28}, on28February, fischer39},
        {{2027, 2, 28}, on1March, none},
        {{2027, 3, 1}, only29February, wagner28},
        {{2027, 3, 1}, on28February, wagner28},
        {{2027, 3, 1},
         on1March,
         {"Maria Fischer (4): 39 Jahre", "", "Tom Wagner (7): 28 Jahre", ""}},
        // 2028 has: nothing changes, whatever the rule.
        {{2028, 2, 28}, on28February, none},
        {{2028, 2, 29}, only29February, {"Maria Fischer (4): 40 Jahre", ""}},
        {{2028, 2, 29}, on28February, {"Maria Fischer (4): 40 Jahre", ""}},
        {{2028, 2, 29}, on1March, {"Maria Fischer (4): 40 Jahre", ""}},
        {{2028, 3, 1}, on1March, {"Tom Wagner (7): 29 Jahre", ""}},
        // 2100 is no leap year, 2000 was one.
        {{2100, 2, 28}, on28February, {"Maria Fischer (4): 112 Jahre", ""}},
        {{2000, 2, 28}, on28February, none},
    };
    // Casting the rule to int lets a failure message name the rule without an output operator for
    // LeapDayRule.
    for (const LeapDayCase& c : cases) {
        EXPECT_EQ(linesOf(c.day, rulesOf(c.rule)), c.lines)
            << c.day.year << "-" << c.day.month << "-" << c.day.day << " rule "
            << static_cast<int>(c.rule);
    }
}

TEST(Birthdays, WithoutAgeTheLinesEndWithTheTelephone) {
    // Without ages each entry ends with the phone in brackets and no colon. The empty line after
    // it and the empty-day line are unchanged.
    const ListRules noAge = rulesOf(LeapDayRule::only29February, false);
    EXPECT_EQ(linesOf({2026, 12, 10}, noAge), (std::vector<std::string>{"Petra Abel (10)", ""}));
    // The leap-day rule still moves Fischer to 28 February when ages are off.
    EXPECT_EQ(linesOf({2027, 2, 28}, rulesOf(LeapDayRule::on28February, false)),
              (std::vector<std::string>{"Maria Fischer (4)", ""}));
    EXPECT_EQ(linesOf({2026, 4, 1}, noAge),
              std::vector<std::string>{"Keine Geburtstage am heutigen Tag."});
}

TEST(Birthdays, EmployeesTheSourceMarksHiddenAreNeverListed) {
    Employee hiddenOne = employee("Jürgen", "Müller", "5", Date{1980, 12, 11});
    // hidden lives in the pick part next to the birthday. Setting it after construction keeps the
    // helper's other values.
    hiddenOne.pick.hidden = true;
    Employee hiddenAndOnLeapDay = employee("Maria", "Fischer", "4", Date{1988, 2, 29});
    hiddenAndOnLeapDay.pick.hidden = true;
    const EmployeeList marked({
        hiddenOne,
        employee("Petra", "Abel", "10", Date{1991, 12, 11}),
        hiddenAndOnLeapDay,
    });
    EXPECT_EQ(lastNames(birthdaysOn(marked, {2026, 12, 11}, {})), std::vector<std::string>{"Abel"});
    // A hidden employee whom on28February would otherwise move to 28 February 2027 is not listed
    // either.
    EXPECT_TRUE(birthdaysOn(marked, {2027, 2, 28}, rulesOf(LeapDayRule::on28February)).empty());
}

TEST(Birthdays, SeveralDaysInOnePassEachInAccessOrder) {
    const Date days[] = {{2026, 12, 11}, {2026, 12, 10}, {2027, 3, 1}, {2026, 4, 1}};
    // One pass over the source gives one vector per requested day, in the order of days. Each
    // vector is ordered on its own, and a day with no birthday gives an empty vector rather than
    // being dropped.
    const std::vector<std::vector<Employee>> found = birthdaysOn(staff, days, {});
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(lastNames(found[0]),
              (std::vector<std::string>{"-", "", "Müller", "müller", "Zimmermann"}));
    EXPECT_EQ(lastNames(found[1]), std::vector<std::string>{"Abel"});
    EXPECT_EQ(lastNames(found[2]), std::vector<std::string>{"Wagner"});
    EXPECT_TRUE(found[3].empty());
}

// A named case for catchUpDays: the last day a list went out (if any), today, the greatest number
// of days to return, and the expected days in ascending order.
struct CatchUpCase {
    const char* what;
    std::optional<Date> lastSent;
    Date today;
    int maxDays;
    std::vector<Date> days;
};

TEST(CatchUp, TheDaysAfterTheLastListSentBeforeTodayAtMostMaxDaysBack) {
    const Date friday{2026, 12, 11};
    const Date monday{2026, 12, 14};
    const Date saturday{2026, 12, 12};
    const Date sunday{2026, 12, 13};
    // The days returned lie strictly after lastSent and strictly before today. When the gap is
    // longer than maxDays, the latest ones are kept, so from 30 November to Monday 14 December
    // with 3 only 11 to 13 December remain. No remembered day, a remembered day on or after today,
    // or maxDays 0 all give none.
    const CatchUpCase cases[] = {
        {"Friday sent, Monday", friday, monday, 3, {saturday, sunday}},
        {"Friday's mail failed", Date{2026, 12, 10}, monday, 3, {friday, saturday, sunday}},
        {"a gap longer than the days back",
         Date{2026, 11, 30},
         monday,
         3,
         {friday, saturday, sunday}},
        {"no catching up", friday, monday, 0, {}},
        {"no day remembered", std::nullopt, monday, 3, {}},
        {"remembered day in the future: the clock went back", Date{2026, 12, 20}, monday, 3, {}},
        {"the same day again", monday, monday, 3, {}},
        {"yesterday", sunday, monday, 3, {}},
        {"over the turn of the year",
         Date{2026, 12, 30},
         Date{2027, 1, 2},
         31,
         {Date{2026, 12, 31}, Date{2027, 1, 1}}},
        {"over 29 February",
         Date{2028, 2, 27},
         Date{2028, 3, 1},
         5,
         {Date{2028, 2, 28}, Date{2028, 2, 29}}},
        {"the most days back",
         Date{2026, 1, 1},
         Date{2026, 2, 1},
         31,
         {Date{2026, 1, 2},  Date{2026, 1, 3},  Date{2026, 1, 4},  Date{2026, 1, 5},
          Date{2026, 1, 6},  Date{2026, 1, 7},  Date{2026, 1, 8},  Date{2026, 1, 9},
          Date{2026, 1, 10}, Date{2026, 1, 11}, Date{2026, 1, 12}, Date{2026, 1, 13},
          Date{2026, 1, 14}, Date{2026, 1, 15}, Date{2026, 1, 16}, Date{2026, 1, 17},
          Date{2026, 1, 18}, Date{2026, 1, 19}, Date{2026, 1, 20}, Date{2026, 1, 21},
          Date{2026, 1, 22}, Date{2026, 1, 23}, Date{2026, 1, 24}, Date{2026, 1, 25},
          Date{2026, 1, 26}, Date{2026, 1, 27}, Date{2026, 1, 28}, Date{2026, 1, 29},
          Date{2026, 1, 30}, Date{2026, 1, 31}}},
    };
    for (const CatchUpCase& c : cases) {
        const std::vector<Date> days = catchUpDays(c.lastSent, c.today, c.maxDays);
        EXPECT_EQ(days, c.days) << c.what;
    }
}

TEST(CatchUp, HeadingsNameTheWeekdayAndTheMonthInGerman) {
    // The heading writes the day without a leading zero and gives the German weekday and month
    // names. Dates before 1970 (26 December 1969, a Friday) are handled as well.
    const std::pair<Date, std::string> cases[] = {
        {{2026, 12, 12}, "Nachträglich vom Samstag, 12. Dezember:"},
        {{2026, 12, 13}, "Nachträglich vom Sonntag, 13. Dezember:"},
        {{2027, 3, 1}, "Nachträglich vom Montag, 1. März:"},
        {{2028, 2, 29}, "Nachträglich vom Dienstag, 29. Februar:"},
        {{2026, 1, 7}, "Nachträglich vom Mittwoch, 7. Januar:"},
        {{1970, 1, 1}, "Nachträglich vom Donnerstag, 1. Januar:"},
        {{1969, 12, 26}, "Nachträglich vom Freitag, 26. Dezember:"},
    };
    for (const auto& [day, heading] : cases) {
        EXPECT_EQ(catchUpHeading(day), heading);
    }
}

TEST(CatchUp, EachDayWithBirthdaysUnderItsHeadingWithTheAgeOfThatDay) {
    const std::vector<Date> days = {{2026, 12, 10}, {2026, 12, 11}, {2026, 12, 12}};
    // The explicit span picks the several-days overload, which returns one vector per day.
    const std::vector<std::vector<Employee>> birthdays =
        birthdaysOn(staff, std::span<const Date>(days), {});
    // After today's entries (each with its empty line) the first heading follows directly.
    EXPECT_EQ(catchUpLines(days, birthdays, {}, true),
              (std::vector<std::string>{
                  "Nachträglich vom Donnerstag, 10. Dezember:",
                  "Petra Abel (10): 35 Jahre",
                  "",
                  "Nachträglich vom Freitag, 11. Dezember:",
                  " (6): 25 Jahre",
                  "",
                  "Ida (9): 36 Jahre",
                  "",
                  "Jürgen Müller (5): 46 Jahre",
                  "",
                  "Eva müller (8): 36 Jahre",
                  "",
                  "Klaus Zimmermann (2): 60 Jahre",
                  "",
              }));
    // After the empty-day line, an empty line first; without ages as the rules say; a day
    // without birthdays (12 December) gets no heading.
    const std::vector<Date> one = {{2026, 12, 10}, {2026, 12, 12}};
    // Passing false puts one empty line before the first heading, after the empty-day line. 12
    // December has nobody, so it gets no heading.
    EXPECT_EQ(catchUpLines(one, birthdaysOn(staff, std::span<const Date>(one), {}),
                           rulesOf(LeapDayRule::only29February, false), false),
              (std::vector<std::string>{
                  "", "Nachträglich vom Donnerstag, 10. Dezember:", "Petra Abel (10)", ""}));
    // No days give no lines at all; the leading empty line only comes before a heading.
    EXPECT_TRUE(catchUpLines({}, {}, {}, false).empty());
}

// An office working Monday to Friday in Bavaria, closed on 24 December.
ListRules officeRules(FreeDaysRule freeDays = FreeDaysRule::listedBefore, int lookAhead = 0) {
    ListRules rules;
    // Turns the calendar on. The five true flags followed by two false ones are Monday to Friday
    // as working days. Bavaria supplies public holidays, and {12, 24} is a month-day closing.
    // freeDays chooses whether days without work are listed before them or caught up after them.
    rules.calendar = WorkCalendar{true,
                                  {true, true, true, true, true, false, false},
                                  {GermanState::BY},
                                  {{12, 24}},
                                  freeDays};
    rules.lookAheadDays = lookAhead;
    return rules;
}

// Only a look-ahead, with no work calendar, so every day counts the same.
ListRules lookingAhead(int days) {
    ListRules rules;
    rules.lookAheadDays = days;
    return rules;
}

// A named case for listDays. caughtUp are earlier days listed now, ahead are free days listed in
// advance, and lastCovered is the last day this list answers for. lookAhead are the days after
// lastCovered for the preview, and freeToday marks a day without work.
struct ListDaysCase {
    const char* what;
    ListRules rules;
    std::optional<Date> lastHandedOff;
    Date today;
    int catchUpDays;
    std::vector<Date> caughtUp;
    std::vector<Date> ahead;
    Date lastCovered;
    std::vector<Date> lookAhead;
    bool freeToday = false;
};

TEST(ListDays, DaysCaughtUpAheadAndLookedAheadTo) {
    using enum FreeDaysRule;
    const Date thursday{2026, 12, 10};
    const Date friday{2026, 12, 11};
    const Date saturday{2026, 12, 12};
    const Date sunday{2026, 12, 13};
    const Date monday{2026, 12, 14};
    const Date tuesday{2026, 12, 15};
    // With a calendar, a missed Friday comes back on Monday even with catch-up 0, while a limit of
    // 2 keeps only Saturday and Sunday. Under caughtUpAfter, 1 still reaches over the whole
    // weekend. On a free day the look-ahead is dropped: Saturday with look-ahead 3 returns no
    // days.
    const ListDaysCase cases[] = {
        {"no calendar: as ever",
         {},
         thursday,
         monday,
         3,
         {friday, saturday, sunday},
         {},
         monday,
         {}},
        {"no calendar, a look-ahead",
         lookingAhead(3),
         std::nullopt,
         friday,
         0,
         {},
         {},
         friday,
         {saturday, sunday, monday}},
        {"Friday before: the weekend ahead",
         officeRules(),
         thursday,
         friday,
         0,
         {},
         {saturday, sunday},
         sunday,
         {}},
        {"Monday after a Friday that covered the weekend",
         officeRules(),
         sunday,
         monday,
         0,
         {},
         {},
         monday,
         {}},
        {"a missed Friday is caught up on Monday",
         officeRules(),
         thursday,
         monday,
         0,
         {friday, saturday, sunday},
         {},
         monday,
         {}},
        {"Nachholen limits how far back",
         officeRules(),
         Date{2026, 12, 1},
         monday,
         2,
         {saturday, sunday},
         {},
         monday,
         {}},
        {"Saturday, run by hand: no day of its own, nothing caught up or ahead",
         officeRules(FreeDaysRule::listedBefore, 3),
         thursday,
         saturday,
         0,
         {},
         {},
         saturday,
         {},
         true},
        {"a holiday, a Friday, afterwards: no day of its own",
         officeRules(caughtUpAfter),
         Date{2026, 4, 30},
         Date{2026, 5, 1},
         0,
         {},
         {},
         Date{2026, 5, 1},
         {},
         true},
        {"Friday again after its list went out: the weekend not again",
         officeRules(),
         sunday,
         friday,
         0,
         {},
         {},
         sunday,
         {}},
        {"a remembered day beyond the weekend (the clock went back): the weekend ahead",
         officeRules(),
         Date{2026, 12, 20},
         friday,
         0,
         {},
         {saturday, sunday},
         sunday,
         {}},
        {"afterwards: Monday catches up the weekend",
         officeRules(caughtUpAfter),
         friday,
         monday,
         0,
         {saturday, sunday},
         {},
         monday,
         {}},
        {"afterwards, nothing remembered: the weekend before",
         officeRules(caughtUpAfter),
         std::nullopt,
         monday,
         0,
         {saturday, sunday},
         {},
         monday,
         {}},
        {"afterwards, Nachholen=1 still reaches over the weekend",
         officeRules(caughtUpAfter),
         thursday,
         monday,
         1,
         {saturday, sunday},
         {},
         monday,
         {}},
        {"afterwards on Friday: nothing ahead",
         officeRules(caughtUpAfter),
         thursday,
         friday,
         0,
         {},
         {},
         friday,
         {}},
        {"look-ahead after the weekend ahead",
         officeRules(listedBefore, 2),
         thursday,
         friday,
         0,
         {},
         {saturday, sunday},
         sunday,
         {monday, tuesday}},
        {"Thursday before the holiday of 1 May",
         officeRules(),
         Date{2026, 4, 29},
         Date{2026, 4, 30},
         0,
         {},
         {{2026, 5, 1}, {2026, 5, 2}, {2026, 5, 3}},
         {2026, 5, 3},
         {}},
    };
    for (const ListDaysCase& c : cases) {
        // Names the case in every failing expectation below it.
        SCOPED_TRACE(c.what);
        const ListDays days = listDays(c.lastHandedOff, c.today, c.catchUpDays, c.rules);
        EXPECT_EQ(days.today, c.today);
        EXPECT_EQ(days.caughtUp, c.caughtUp);
        EXPECT_EQ(days.ahead, c.ahead);
        EXPECT_EQ(days.lastCovered, c.lastCovered);
        EXPECT_EQ(days.lookAhead, c.lookAhead);
        EXPECT_EQ(days.freeToday, c.freeToday);
    }
}

// Sets the entry date used for service anniversaries, and the hidden flag, on a copy of the
// employee.
Employee entered(Employee employee, Date day, bool hidden = false) {
    employee.pick.entered = day;
    employee.pick.hidden = hidden;
    return employee;
}

// Friday 11 December 2026 in the office: the weekend ahead, 24 December within the week's
// look-ahead, service anniversaries on Friday and Sunday.
const EmployeeList company({
    entered(employee("Klaus", "Zimmermann", "2", Date{1966, 12, 11}), {2001, 12, 11}),
    entered(employee("Uwe", "Brandt", "1", Date{1975, 12, 12}, false), {2001, 12, 11}),
    entered(employee("Petra", "Abel", "10", Date{1976, 12, 12}), {2016, 12, 13}),
    entered(employee("Ida", "Roth", "9", Date{1990, 12, 13}), {2001, 12, 13}, true),
    entered(employee("Eva", "Meyer", "8", Date{1966, 12, 18}), {2011, 12, 12}),
    employee("Tom", "Wagner", "7", Date{1999, 12, 24}),
    employee("Anna", "Koch", "6", Date{1955, 12, 20}),
});

TEST(ComposedList, AFridayWithTheWeekendAheadAnniversariesAndALookAhead) {
    // A Friday with look-ahead 7. The weekend is listed ahead, so the preview runs from Monday 14
    // to Sunday 20 December.
    ListRules rules = officeRules(FreeDaysRule::listedBefore, 7);
    rules.entryColumn = "Eintritt";
    rules.anniversaryYears = {10, 25};
    rules.roundAges = {50, 60, 70};
    // Only 10 and 25 years of service count, and only 50, 60 and 70 are round ages.
    const ListDays days = listDays(Date{2026, 12, 10}, {2026, 12, 11}, 0, rules);
    // Zimmermann (1966) turns 60 today and has 25 years of service (2001). Abel (1976) turns 50 on
    // Saturday and reaches 10 years on Sunday. Brandt is inactive and Roth hidden, so neither
    // birthdays nor anniversaries of theirs appear. Meyer's 15 years are not in the list. Koch
    // turns 2026 - 1955 = 71, which is not round, and Wagner on 24 December lies after the
    // preview's last day.
    const ComposedList list = composeList(company, days, rules);
    // 1 here, with Zimmermann the only one whose birthday falls on the 11th.
    EXPECT_EQ(list.todayCount, 1u);
    EXPECT_EQ(list.lines, (std::vector<std::string>{
                              "Klaus Zimmermann (2): 60 Jahre – runder Geburtstag",
                              "",
                              "Vorab für Samstag, 12. Dezember:",
                              "Petra Abel (10): 50 Jahre – runder Geburtstag",
                              "",
                              "Dienstjubiläen:",
                              "Klaus Zimmermann (2): 25 Jahre im Unternehmen",
                              "",
                              "Petra Abel (10): 10 Jahre im Unternehmen am Sonntag, 13. Dezember",
                              "",
                              "Vorschau bis Sonntag, 20. Dezember:",
                              "Freitag, 18. Dezember: Eva Meyer (8): 60 Jahre – runder Geburtstag",
                              "",
                              "Sonntag, 20. Dezember: Anna Koch (6): 71 Jahre",
                              "",
                          }));

    // Without ages: none in any part, and no mark that would tell a round one.
    rules.showAge = false;
    // Anniversary lines keep their years, since only ages are dropped.
    EXPECT_EQ(composeList(company, days, rules).lines,
              (std::vector<std::string>{
                  "Klaus Zimmermann (2)",
                  "",
                  "Vorab für Samstag, 12. Dezember:",
                  "Petra Abel (10)",
                  "",
                  "Dienstjubiläen:",
                  "Klaus Zimmermann (2): 25 Jahre im Unternehmen",
                  "",
                  "Petra Abel (10): 10 Jahre im Unternehmen am Sonntag, 13. Dezember",
                  "",
                  "Vorschau bis Sonntag, 20. Dezember:",
                  "Freitag, 18. Dezember: Eva Meyer (8)",
                  "",
                  "Sonntag, 20. Dezember: Anna Koch (6)",
                  "",
              }));
}

TEST(ComposedList, ADayWithoutWorkSaysWhereItsBirthdaysStand) {
    const ListRules rules = officeRules(FreeDaysRule::listedBefore, 7);
    const Date saturday{2026, 12, 12};
    // Saturday is no working day, so the list only says where its birthdays stand. That depends on
    // the lastHandedOff passed to composeList, not on the one used for the days.
    const ListDays days = listDays(Date{2026, 12, 13}, saturday, 0, rules);
    const std::pair<std::optional<Date>, const char*> cases[] = {
        {Date{2026, 12, 13}, "Heute ist kein Arbeitstag: Die Geburtstage von heute standen schon "
                             "in der Liste des letzten Arbeitstags."},
        {saturday, "Heute ist kein Arbeitstag: Die Geburtstage von heute standen schon in der "
                   "Liste des letzten Arbeitstags."},
        {Date{2026, 12, 10}, "Heute ist kein Arbeitstag: Die Geburtstage von heute folgen mit der "
                             "Liste des nächsten Arbeitstags."},
        {std::nullopt, "Heute ist kein Arbeitstag: Die Geburtstage von heute folgen mit der Liste "
                       "des nächsten Arbeitstags."},
    };
    for (const auto& [lastHandedOff, line] : cases) {
        const ComposedList list = composeList(company, days, rules, lastHandedOff);
        EXPECT_EQ(list.lines, std::vector<std::string>{line});
        EXPECT_EQ(list.todayCount, 0u);
    }
}

TEST(ComposedList, WithoutTheNewSettingsTodaysListAsEver) {
    const ListDays days = listDays(std::nullopt, {2026, 12, 11}, 0, {});
    // Without a calendar, look-ahead, anniversaries or round ages, the composed list is exactly
    // today's plain list.
    EXPECT_EQ(composeList(staff, days, {}).lines,
              listLines(birthdaysOn(staff, Date{2026, 12, 11}, {}), {2026, 12, 11}, {}));
    // A day with nobody: the empty-day line, and a section after it stands after an empty line.
    ListRules rules = officeRules(FreeDaysRule::listedBefore, 3);
    // Tuesday 15 December has no birthday. The look-ahead of 3 reaches Friday 18, where Meyer
    // turns 60 without the round mark, because these rules set no round ages.
    const ComposedList list =
        composeList(company, listDays(std::nullopt, {2026, 12, 15}, 0, rules), rules);
    EXPECT_EQ(list.todayCount, 0u);
    EXPECT_EQ(list.lines,
              (std::vector<std::string>{"Keine Geburtstage am heutigen Tag.", "",
                                        "Vorschau bis Freitag, 18. Dezember:",
                                        "Freitag, 18. Dezember: Eva Meyer (8): 60 Jahre", ""}));
}

TEST(CatchUp, IsoDatesAreReadOnlyWhenTheDayExists) {
    EXPECT_EQ(parseIsoDate("2026-12-12"), (Date{2026, 12, 12}));
    EXPECT_EQ(parseIsoDate("2028-02-29"), (Date{2028, 2, 29}));
    // Each rejected text breaks one rule: a day that does not exist, a month or day out of range,
    // fewer digits, another separator, trailing or leading characters, or empty input.
    for (const char* text :
         {"2027-02-29", "2026-13-01", "2026-00-10", "2026-12-32", "2026-12-00", "26-12-12",
          "2026-12-1", "2026/12/12", "2026-12-12x", "", "-026-12-12", " 2026-12-1"}) {
        EXPECT_EQ(parseIsoDate(text), std::nullopt) << text;
    }
    // Month and day are padded to two digits. addDays crosses the end of the year and lands on 29
    // February in a leap year.
    EXPECT_EQ(isoDate({2026, 1, 2}), "2026-01-02");
    EXPECT_EQ(addDays({2026, 12, 31}, 1), (Date{2027, 1, 1}));
    EXPECT_EQ(addDays({2028, 3, 1}, -1), (Date{2028, 2, 29}));
}

} // namespace
} // namespace wfb
