#pragma once

namespace wfb {

// A day of the Gregorian calendar.
struct Date {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31

    friend bool operator==(const Date&, const Date&) = default;
};

// The machine's local date, now.
Date localToday();

} // namespace wfb
