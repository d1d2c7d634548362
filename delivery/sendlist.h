// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// The sender address the mailer is told unless the settings name one ([Option] Absender), set
// when the program is built (WFB_SENDER).
std::string_view senderAddress();

// The list file beside the executable: its path with the extension replaced by ".txt".
std::string listFilePath(const std::string& executable);

// The mailer's six arguments, one each, in this order: the subject, the body file, the sender
// twice (address and name), the recipient, and "send at once". Paths and the recipient stand in
// them as they are. An empty sender is the address built in.
std::vector<std::string> mailerArguments(const std::string& listFile, const std::string& recipient,
                                         std::string_view sender = {});

} // namespace wfb
