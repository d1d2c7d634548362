#include "birthdays/birthdays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wfb {
namespace {

Employee employee(const char* first, std::optional<std::string> last, const char* phone,
                  std::optional<Date> birthday, bool active = true) {
    return {first, std::move(last), phone, {birthday, active}};
}

// The last names of the employees, in their order ("-" for a missing one).
std::vector<std::string> lastNames(const std::vector<Employee>& employees) {
    std::vector<std::string> names;
    for (const Employee& e : employees) {
        names.push_back(e.lastName.value_or("-"));
    }
    return names;
}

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
    for (const auto& [day, expected] : cases) {
        EXPECT_EQ(lastNames(birthdaysOn(staff, day)), expected)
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
    EXPECT_EQ(listLines(birthdays, {2026, 12, 11}),
              (std::vector<std::string>{
                  "J\xFCrgen M\xFCller (089 123456): 46 Jahre",
                  "",
                  "Neumann (0221 55555): 25 Jahre",
                  "",
                  "Ingrid Roth (): 0 Jahre",
                  "",
                  "?ukasz (\x80 1): 100 Jahre",
                  "",
              }));
    EXPECT_EQ(listLines({}, {2026, 12, 11}),
              std::vector<std::string>{"Keine Geburtstage am heutigen Tag."});
}

} // namespace
} // namespace wfb
