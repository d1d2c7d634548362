// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wfb::mailer {

// wiegenfestbote-mailer /pruefen [/e:sender /to:recipients]: checks the settings beside the
// executable, the password's file, the outbox and the server (connect, TLS as set, log in when
// User is set; with a sender MAIL FROM it and RCPT TO each recipient, then RSET; QUIT) without
// sending or storing anything. The addresses come as the main program passes them, in
// Windows-1252. Writes one line per check, "<what>: ok" or "<what>: <the message a send would
// give>", the server's refusals with its own reply. Returns whether every check held. An empty
// Server is no failure: its line says that messages go to the outbox.
bool checkMailer(const std::string& executable, const std::string& senderAddress,
                 const std::vector<std::string>& recipients, std::ostream& out);

} // namespace wfb::mailer
