#pragma once

#include "settings/inifile.h"
#include "system/failure.h"

#include <string>
#include <string_view>
#include <vector>

namespace wfb::mailer {

// The section [SMTP] of the mailer's settings.
struct SmtpSettings {
    std::string server;   // Server: smtp://host:port or smtps://host:port; empty: no sending
    std::string user;     // User: log in when set
    std::string password; // Pass; never shown in any message
    bool startTls = true; // StartTLS: for smtp://, switch to TLS before anything else is said
    std::string caFile;   // CAFile: certificates to trust instead of the system's
    long timeout = 60;    // Timeout: seconds for connecting, for each reply and for the whole send
};

// Reads and checks [SMTP]. A value that makes no sense throws a Failure naming the entry and the
// settings file.
SmtpSettings readSmtpSettings(const IniFile& settings);

// A send that failed. Its kind says whether the same message may go out later:
// - temporary: no connection, a timeout, a broken connection, a 4xx reply;
// - configuration: the settings or the server's set-up (no STARTTLS, a certificate not trusted,
//   login refused, the sender refused);
// - other: the server refused this message for good (a 5xx reply to a recipient or to the data).
// serverWide: the next message would fail the same way (the connection, the settings), so a run
// tries no further message after it.
class SendFailure : public Failure {
public:
    SendFailure(const std::string& message, FailureKind kind, bool serverWide)
        : Failure(message, kind), serverWide_(serverWide) {}
    bool serverWide() const { return serverWide_; }

private:
    bool serverWide_;
};

// Sends the composed message over SMTP, from sender to every recipient. It returns only when the
// server took the message for every recipient; otherwise it throws a SendFailure with the reason,
// and in brackets the last reply line of the server and libcurl's own words. No wait lasts longer
// than the timeout: not for the connection, the greeting, any reply (the one after the message's
// end included) nor the send as a whole. A recipient the server refuses stops the send before the
// message goes out: it goes to all recipients or to none.
void sendMessage(const SmtpSettings& smtp, const std::string& sender,
                 const std::vector<std::string>& recipients, std::string_view message);

// Talks to the server as a send would, up to the point where a message would go out: connects,
// switches to TLS as set, logs in when User is set, says NOOP, then QUIT. Nothing is sent. A
// failure throws a SendFailure naming the server, with the reason and the brackets of a failed
// send (the server's last reply line, libcurl's own words); the same timeouts bound every wait.
void probeServer(const SmtpSettings& smtp);

} // namespace wfb::mailer
