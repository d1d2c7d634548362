// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/datetime.h"

#include <cmath>

namespace wfb::mdb {
namespace {

// Days of 30 December 1899, Access's day 0, counted from 1 January 1970.
constexpr long accessEpoch = -25569;
// Access's first and last day: 1 January 100 and 31 December 9999.
constexpr double firstAccessDay = -657434;
constexpr double lastAccessDay = 2958465;

} // namespace

std::optional<Date> dateFromAccess(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double day = std::trunc(value);
    if (day < firstAccessDay || day > lastAccessDay) {
        return std::nullopt;
    }
    return dateFromDaysSinceEpoch(static_cast<long>(day) + accessEpoch);
}

} // namespace wfb::mdb
