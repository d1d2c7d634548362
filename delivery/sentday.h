// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"

#include <optional>
#include <string>

namespace wfb {

// The file beside the executable that remembers the last day whose list was handed off
// successfully: its path with the extension replaced by ".gesendet". It holds one ISO date.
std::string sentDayPath(const std::string& executable);

// The day the file remembers; nothing when there is no file yet (nor at the end of a symbolic
// link in its place). Throws a Failure naming the
// file when it cannot be read or holds no day.
std::optional<Date> readSentDay(const std::string& path);

// Remembers the day: the file is replaced as a whole, like the list file, so that a failure
// leaves the day remembered before. Throws a Failure naming the file when it cannot be written.
void recordSentDay(const std::string& path, const Date& day);

} // namespace wfb
