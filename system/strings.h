// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers for text that names things: the names of settings, columns, drivers and
// character sets compare without regard to case, and numbers in settings are whole numbers.

#include <optional>
#include <string_view>

namespace wfb {

// Whether the texts are equal when the letters A to Z are taken as a to z (the way names of
// settings, ODBC keywords and SQL identifiers compare; bytes beyond ASCII as they stand, and the
// same in every locale).
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Whether part stands in text, compared the same way.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// The whole number a text of decimal digits alone writes (no sign, no blanks), or nothing for
// any other text and for one beyond the range of long.
std::optional<long> wholeNumber(std::string_view text);

} // namespace wfb
