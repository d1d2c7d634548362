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

// Sends the list: writes the whole text to the list file beside the executable (replacing it as
// a whole: a failed write leaves the previous list intact) and starts the mailer on it without
// waiting for it. An empty mailer writes the file and starts nothing. Throws a Failure when the
// file cannot be written (the mailer is then not started) or the mailer cannot be started.
void sendList(std::string_view wholeText, const std::string& mailer, const std::string& recipient,
              const std::string& executable, std::string_view sender = {});

} // namespace wfb
