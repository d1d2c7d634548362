#pragma once

#include "smtp.h"

namespace wfb::mailer {

// Talks to the server as a send would, up to the point where a message would go out: connects,
// switches to TLS as set, logs in when User is set, then says QUIT. Nothing is sent. Throws a
// Failure naming the server and the reason (libcurl's own words in brackets); the password
// appears in no message.
void probeServer(const SmtpSettings& smtp);

} // namespace wfb::mailer
