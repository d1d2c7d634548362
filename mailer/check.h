#pragma once

#include <ostream>
#include <string>

namespace wfb::mailer {

// wiegenfestbote-mailer /pruefen: checks the settings beside the executable, the password's file,
// the outbox and the server (connect, TLS as set, log in when User is set, QUIT) without sending
// or storing anything. Writes one line per check, "<what>: ok" or "<what>: <the message a send
// would give>". Returns whether every check held. An empty Server is no failure: its line says
// that messages go to the outbox.
bool checkMailer(const std::string& executable, std::ostream& out);

} // namespace wfb::mailer
