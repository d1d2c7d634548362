#pragma once

#include "settings/inifile.h"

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

// Sends the composed message over SMTP, from sender to every recipient. It returns only when the
// server took the message for every recipient; otherwise it throws a Failure with the reason, and
// in brackets the last reply line of the server and libcurl's own words. No wait lasts longer
// than the timeout: not for the connection, the greeting, any reply (the one after the message's
// end included) nor the send as a whole. A recipient the server refuses stops the send before the
// message goes out: it goes to all recipients or to none.
void sendMessage(const SmtpSettings& smtp, const std::string& sender,
                 const std::vector<std::string>& recipients, std::string_view message);

} // namespace wfb::mailer
