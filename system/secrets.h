// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace wfb {

// Passwords never reach the user's screen, the journal or cron's mail. Every failure message
// passes through redacted() when it is made (the Failure constructor), so no message has to
// take care of it on its own.

// Makes a value secret for the rest of the process: it is blotted out of every message from now
// on. Settings files call it for every "Pass" entry as they are read. Empty values are ignored.
void keepSecret(std::string_view value);

// The text with every secret value and the user information of anything that looks like a URL
// written as "***": "smtp://bote:Geheim@host" and its typos "smtp:/bote:Geheim@host",
// "bote:Geheim@host:25" or "http://bote@host" all keep only what follows the "@".
std::string redacted(std::string_view text);

} // namespace wfb
