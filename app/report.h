// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace wfb {

// The text the error box shows for a failure's message: the message with a full stop added when
// its last character sorts after the full stop ("…gefunden" gets one, "…gefunden!" or "…)" not).
std::string boxText(std::string_view message);

// A failure's text as it stands in the line on stderr: boxText, line breaks turned into blanks.
std::string lineText(std::string_view message);

// A failure's text as one line on stderr: "wiegenfestbote: <text>", line breaks in it turned
// into blanks.
void reportLine(std::ostream& errors, std::string_view message);

} // namespace wfb
