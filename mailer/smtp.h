// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/inifile.h"
#include "system/failure.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wfb::mailer {

// The section [SMTP] of the mailer's settings.
struct SmtpSettings {
    std::string server;   // Server: smtp://host:port or smtps://host:port; empty: no sending
    std::string user;     // User: log in when set; a server that offers no login fails the send
    std::string password; // Pass; never shown in any message
    bool startTls = true; // StartTLS: for smtp://, switch to TLS before anything else is said
    std::string caFile;   // CAFile: certificates to trust instead of the system's
    std::string helo;     // Helo: the name the mailer greets with; empty: see greetingName
    long timeout = 60;    // Timeout: seconds for connecting and for each reply but the last
};

// How long the reply to the message's end is awaited: ten minutes (RFC 5321 4.5.3.2.6), or
// Timeout when that is longer. A server that filters the message before it answers has taken it
// by then; giving up earlier would send it again on the next try.
long finalReplySeconds(const SmtpSettings& smtp);

// The name the mailer greets the server with (EHLO): Helo when it is set; otherwise this
// machine's fully qualified name when it has a dot, otherwise the domain of the sender address
// (relays commonly refuse a bare machine name); without a sender the bare machine name.
std::string greetingName(const SmtpSettings& smtp, std::string_view sender);

// Reads and checks [SMTP]. A value that makes no sense throws a Failure naming the entry and the
// settings file.
SmtpSettings readSmtpSettings(const IniFile& settings);

// A send that failed. Its kind says whether the same message may go out later:
// - temporary: no connection, a timeout, a broken connection, a 4xx reply;
// - configuration: the settings or the server's set-up (no STARTTLS, a certificate not trusted,
//   login refused or not offered, the greeting name or the sender refused);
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
// and in brackets the last reply line of the server and, where they add to it, libcurl's own
// words. Connecting and each reply of the server are awaited at most Timeout seconds, the reply
// to the message's end finalReplySeconds. With User set the login must happen: a server that
// offers none (or none libcurl can use) fails the send as a setting (configuration) before the
// sender is named. A recipient the server refuses stops the send before the message goes out:
// it goes to all recipients or to none.
void sendMessage(const SmtpSettings& smtp, const std::string& sender,
                 const std::vector<std::string>& recipients, std::string_view message);

// Talks to the server as a send would, up to the point where a message would go out, and sends
// nothing: connect() greets, switches to TLS as set and logs in when User is set (the same
// reasons as a send when that fails), then says NOOP when there is no sender to try. trySender()
// says MAIL FROM, tryRecipient() RCPT TO; each throws a SendFailure with the server's own reply
// when it refuses. The end says RSET and QUIT. Every wait is bounded by Timeout.
class ServerProbe {
public:
    // sender: the address a send would name, UTF-8; empty: none is tried.
    ServerProbe(const SmtpSettings& smtp, std::string sender);
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;
    ~ServerProbe();

    void connect();
    void trySender();
    void tryRecipient(const std::string& recipient);

private:
    struct Talk;
    std::unique_ptr<Talk> talk_;
};

} // namespace wfb::mailer
