// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace wfb::mailer {

// A settings file that holds a password is kept from other eyes: only its owner and its group
// may read it, and only its owner may write it (0640 or stricter). Throws a Failure naming the
// file, what is wrong with its permissions and the chmod that mends it. A file that cannot be
// looked at is left to the reading of it.
void checkPasswordFile(const std::string& path);

} // namespace wfb::mailer
