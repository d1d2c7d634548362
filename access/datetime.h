// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"

#include <optional>

namespace wfb::mdb {

// The calendar day of an Access date/time value: days since 30 December 1899, with the time of
// day as the fraction (before that day too, so the whole part alone names the day). Nothing for a
// value that is no number or lies outside the years 100 to 9999, the range Access keeps.
std::optional<Date> dateFromAccess(double value);

} // namespace wfb::mdb
