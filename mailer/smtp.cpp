// SPDX-License-Identifier: GPL-3.0-or-later
#include "smtp.h"

#include "system/failure.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace wfb::mailer {
namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

std::string entry(const IniFile& settings, std::string_view key) {
    return "Der Eintrag „" + std::string(key) + "“ im Abschnitt [SMTP] von " +
           quoted(settings.path());
}

void checkServer(const IniFile& settings, const std::string& server) {
    const std::string lower = lowerAscii(server);
    const auto scheme = lower.starts_with("smtp://")    ? std::size_t{7}
                        : lower.starts_with("smtps://") ? std::size_t{8}
                                                        : std::size_t{0};
    if (scheme == 0) {
        throw Failure(entry(settings, "Server") + " ist keine SMTP-Adresse (" + quoted(server) +
                      "): Erwartet wird smtp://Rechner:Port oder smtps://Rechner:Port");
    }
    const auto authority = std::string_view(server).substr(scheme).substr(
        0, std::string_view(server).substr(scheme).find_first_of("/?#"));
    // The value is not shown: it may hold the password.
    if (authority.find('@') != std::string_view::npos) {
        throw Failure(entry(settings, "Server") +
                      " enthält einen Benutzernamen (vor einem @): Benutzer und Kennwort gehören "
                      "in die Einträge „User“ und „Pass“");
    }
    if (authority.empty()) {
        throw Failure(entry(settings, "Server") + " nennt keinen Rechner (" + quoted(server) +
                      "): Erwartet wird smtp://Rechner:Port oder smtps://Rechner:Port");
    }
}

// The part of Server after the host and port ("/name"): once the only way to set the greeting
// name, still taken from settings that rely on it.
std::string_view serverPath(std::string_view server) {
    const auto scheme = server.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    const auto rest = server.substr(scheme + 3);
    const auto end = rest.find_first_of("/?#");
    return end == std::string_view::npos || rest.substr(end) == "/" ? std::string_view{}
                                                                    : rest.substr(end);
}

// A name the server can take in EHLO: a domain name (letters, digits, hyphens, dots) or an
// address in square brackets.
bool isGreetingName(std::string_view name) {
    if (name.size() > 255 || name.empty()) {
        return false;
    }
    if (name.front() == '[') {
        return name.size() > 2 && name.back() == ']' &&
               name.substr(1, name.size() - 2).find_first_not_of("0123456789abcdefABCDEF.:IPv") ==
                   std::string_view::npos;
    }
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            const auto label = name.substr(labelStart, i - labelStart);
            if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
                return false;
            }
            labelStart = i + 1;
        } else if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
                     (name[i] >= '0' && name[i] <= '9') || name[i] == '-')) {
            return false;
        }
    }
    return true;
}

void checkHelo(const IniFile& settings, const std::string& helo, const std::string& server) {
    if (!isGreetingName(helo)) {
        throw Failure(entry(settings, "Helo") + " ist kein Rechnername (" + quoted(helo) +
                      "): Erwartet wird der volle Name dieses Rechners, etwa "
                      "rechner.firma.example, oder eine Adresse in eckigen Klammern");
    }
    if (!serverPath(server).empty()) {
        throw Failure(entry(settings, "Server") + " nennt nach dem Rechner einen Pfad (" +
                      quoted(std::string(serverPath(server))) +
                      "), und „Helo“ ist gesetzt: Der Name der Begrüßung gehört allein in den "
                      "Eintrag „Helo“");
    }
}

bool readYesNo(const IniFile& settings, std::string_view key, bool defaultValue) {
    const std::string value = settings.read("SMTP", key);
    const std::string lower = lowerAscii(value);
    if (lower.empty()) {
        return defaultValue;
    }
    for (const char* yes : {"yes", "ja", "true", "on", "1"}) {
        if (lower == yes) {
            return true;
        }
    }
    for (const char* no : {"no", "nein", "false", "off", "0"}) {
        if (lower == no) {
            return false;
        }
    }
    throw Failure(entry(settings, key) + " ist weder „yes“ noch „no“ (" + quoted(value) + ")");
}

long readSeconds(const IniFile& settings, std::string_view key, long defaultValue) {
    constexpr long most = 86400;
    const std::string value = settings.read("SMTP", key);
    if (value.empty()) {
        return defaultValue;
    }
    // At most five digits: no overflow on the way.
    bool valid = value.size() <= 5;
    long seconds = 0;
    for (std::size_t i = 0; valid && i < value.size(); ++i) {
        valid = value[i] >= '0' && value[i] <= '9';
        seconds = seconds * 10 + (value[i] - '0');
    }
    if (!valid || seconds < 1 || seconds > most) {
        throw Failure(entry(settings, key) + " ist keine Anzahl Sekunden von 1 bis " +
                      std::to_string(most) + " (" + quoted(value) + ")");
    }
    return seconds;
}

// libcurl's state for the whole process, set up before the first handle.
class CurlGlobal {
public:
    CurlGlobal() : result_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    ~CurlGlobal() {
        if (result_ == CURLE_OK) {
            curl_global_cleanup();
        }
    }
    CURLcode result() const { return result_; }

private:
    CURLcode result_;
};

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// A list of strings for libcurl.
class StringList {
public:
    StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList() { curl_slist_free_all(head_); }

    void append(const std::string& text) {
        curl_slist* const head = curl_slist_append(head_, text.c_str());
        if (head == nullptr) {
            throw Failure("Nicht genug Speicher für die Empfängerliste");
        }
        head_ = head;
    }
    curl_slist* get() const { return head_; }

private:
    curl_slist* head_ = nullptr;
};

template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value, const char* name) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK) {
        throw Failure(std::string("libcurl nimmt die Einstellung ") + name +
                      " nicht an: " + curl_easy_strerror(result));
    }
}

using Clock = std::chrono::steady_clock;

bool mentionsHelo(std::string_view line) {
    return lowerAscii(line).find("helo") != std::string::npos;
}

int replyCode(std::string_view line) {
    if (line.size() < 3 || line.find_first_not_of("0123456789") < 3) {
        return 0;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// What the server said and what was asked of it, as libcurl's debug callback shows it (or the
// probe's own commands): the last reply line, the verb of the last command (never its arguments:
// AUTH carries the password), and when the conversation last moved, for the watch on its waits.
struct Conversation {
    std::string pending;          // received text not yet ended by a line break
    std::string lastReply;        // the last complete reply line, without CR LF
    std::string beforeReply;      // the reply line before it
    std::string lastCommand;      // EHLO, MAIL, RCPT, DATA, NOOP, ...; empty before the greeting
    std::string lastAddress;      // the address of the last MAIL FROM or RCPT TO
    std::string greeting;         // the name the last EHLO or HELO gave
    std::string loginOffer;       // the server's AUTH line in its reply to EHLO
    bool replyComplete = false;   // the last line ended a reply (a code and a blank)
    bool quitting = false;        // QUIT is out: what follows is no longer about the message
    bool connected = false;       // the connection was made (set after the transfer)
    bool withMessage = true;      // a message is to go out (not so when the server is only probed)
    bool loginRequired = false;   // User is set
    bool loginTried = false;      // AUTH went out
    bool loginMissing = false;    // the login was required and libcurl went on without it
    bool messageEnded = false;    // the whole message went out: the reply to its end is awaited
    bool messageAnswered = false; // ... and came
    int socketError = 0;          // errno of a socket that could not be opened

    // The watch: how long a wait may last, and since when the conversation stands still.
    Clock::duration timeout{};
    Clock::duration finalReplyTimeout{};
    Clock::time_point since = Clock::now();
    bool overdue = false; // a wait took too long: the conversation is given up

    bool awaitingFinalReply() const { return messageEnded && !messageAnswered; }

    // Whether the wait going on now has lasted too long; once it has, it stays so.
    bool checkOverdue(Clock::time_point now) {
        overdue = overdue || now - since > (awaitingFinalReply() ? finalReplyTimeout : timeout);
        return overdue;
    }

    void moved() {
        if (!overdue) {
            since = Clock::now();
        }
    }

    // A command went out (a whole line, with CR LF).
    void said(std::string_view text) {
        moved();
        std::string verb(text.substr(0, text.find_first_of(" \r\n")));
        std::transform(verb.begin(), verb.end(), verb.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        // QUIT changes nothing of what the conversation came to.
        quitting = verb == "QUIT";
        if (quitting) {
            return;
        }
        loginTried = loginTried || verb == "AUTH";
        replyComplete = false;
        // Only a command's name: the lines that follow AUTH LOGIN are the user name and the
        // password in base64, and stay where they are.
        for (const char* command :
             {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "NOOP", "RSET"}) {
            if (verb == command) {
                lastCommand = verb;
            }
        }
        const auto line = text.substr(0, text.find_first_of("\r\n"));
        if (verb == "EHLO" || verb == "HELO") {
            greeting = line.size() > 5 ? std::string(line.substr(5)) : std::string();
        }
        if (verb == "MAIL" || verb == "RCPT") {
            const auto open = line.find('<');
            const auto close = line.find('>', open);
            lastAddress = open == std::string_view::npos || close == std::string_view::npos
                              ? std::string()
                              : std::string(line.substr(open + 1, close - open - 1));
        }
    }

    // Text came from the server.
    void heard(std::string_view text) {
        moved();
        for (const char c : text) {
            if (c != '\n') {
                if (pending.size() < 4096) {
                    pending += c;
                }
                continue;
            }
            if (!pending.empty() && pending.back() == '\r') {
                pending.pop_back();
            }
            if (replyCode(pending) == 250 && pending.size() > 4 &&
                lowerAscii(pending).substr(4).starts_with("auth")) {
                loginOffer = pending.substr(4);
            }
            replyComplete = replyCode(pending) != 0 && (pending.size() == 3 || pending[3] == ' ');
            messageAnswered = messageAnswered || messageEnded;
            beforeReply = std::move(lastReply);
            lastReply = std::move(pending);
            pending.clear();
        }
    }
};

int watchConversation(CURL*, curl_infotype type, char* data, std::size_t size, void* userp) {
    auto& talk = *static_cast<Conversation*>(userp);
    if (talk.quitting) {
        return 0;
    }
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        talk.said(text);
    } else if (type == CURLINFO_HEADER_IN) {
        talk.heard(text);
    } else if (type == CURLINFO_DATA_OUT) {
        talk.moved();
    }
    return 0;
}

// libcurl asks about once a second, whatever it waits for: a wait that lasted too long ends the
// transfer. libcurl's own timeouts cannot tell the reply to the message's end from the others.
int watchTime(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Conversation*>(userp)->checkOverdue(Clock::now()) ? 1 : 0;
}

// Called once the server has greeted us, TLS is on and the login is done, before the sender is
// named. libcurl goes on without logging in when the server offers no login (or none it knows):
// with User set that must not happen, a password that was set is used or nothing is sent.
int beforeSender(void* userp, char*, char*, int, int) {
    auto& talk = *static_cast<Conversation*>(userp);
    if (talk.loginRequired && !talk.loginTried) {
        talk.loginMissing = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

// The composed message as libcurl reads it. libcurl asks for more only once it has sent what it
// had: when nothing is left, the message is out and the reply to its end is awaited.
struct Upload {
    std::string_view rest;
    Conversation* talk;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& upload = *static_cast<Upload*>(data);
    const std::size_t n = std::min(size * count, upload.rest.size());
    std::memcpy(buffer, upload.rest.data(), n);
    upload.rest.remove_prefix(n);
    if (n == 0 && !upload.talk->messageEnded) {
        upload.talk->messageEnded = true;
        upload.talk->moved();
    }
    return n;
}

// Opens the connection's socket as libcurl would, keeping the reason when that fails: too many
// open files is no server that refuses.
curl_socket_t openSocket(void* userp, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        static_cast<Conversation*>(userp)->socketError = errno;
        return CURL_SOCKET_BAD;
    }
    return fd;
}

// The server's line as it can stand in a message: only printable characters (valid UTF-8 kept,
// anything else as "?"), and not endless.
std::string printableReply(std::string_view line) {
    constexpr std::size_t most = 200;
    std::string printable;
    std::size_t i = 0;
    while (i < line.size() && printable.size() < most) {
        const auto byte = static_cast<unsigned char>(line[i]);
        std::size_t length = byte < 0x80             ? 1
                             : (byte & 0xE0) == 0xC0 ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 0;
        bool valid = length != 0 && i + length <= line.size() && !(length == 2 && byte < 0xC2);
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length == 1) {
            valid = byte >= 0x20 && byte != 0x7F;
        }
        printable += valid ? line.substr(i, length) : std::string_view("?");
        i += valid ? length : 1;
    }
    if (i < line.size()) {
        printable += "…";
    }
    return printable;
}

bool mentionsTls(std::string_view line) {
    return lowerAscii(line).find("tls") != std::string::npos;
}

// What did not come, after the last thing that was said.
std::string awaited(const Conversation& talk) {
    if (!talk.connected) {
        return "die Verbindung kam nicht zustande";
    }
    if (talk.lastCommand.empty()) {
        return talk.lastReply.empty() ? "ausgeblieben ist sein Gruß"
                                      : "ausgeblieben ist das Ende seines Grußes";
    }
    if (talk.messageEnded || (talk.lastCommand == "DATA" && replyCode(talk.lastReply) == 354)) {
        return "ausgeblieben ist die Antwort auf das Ende der Nachricht";
    }
    return "ausgeblieben ist die Antwort auf „" + talk.lastCommand + "“";
}

// For smtp:// with StartTLS and for smtps://: TLS before anything else is said.
bool usesTls(const SmtpSettings& smtp) {
    return smtp.startTls || lowerAscii(smtp.server).starts_with("smtps://");
}

// Why the login did not happen although User is set.
std::string loginMissing(const SmtpSettings& smtp, const Conversation& talk) {
    if (!talk.loginOffer.empty()) {
        return "Der Server bietet kein Anmeldeverfahren an, das der Mailer beherrscht (Eintrag "
               "User; angeboten: " +
               quoted(printableReply(talk.loginOffer)) + ")";
    }
    return "Der Server bietet keine Anmeldung an (Eintrag User)" +
           (usesTls(smtp) ? std::string()
                          : "; viele Server bieten sie erst nach STARTTLS an, und „StartTLS=no“ "
                            "ist gesetzt");
}

const char* const tlsFirst =
    "Der Server verlangt eine verschlüsselte Verbindung (STARTTLS), bevor er eine Nachricht "
    "annimmt; mit „StartTLS=no“ wird unverschlüsselt gesprochen";

// The server refused the sender (MAIL) or a recipient (RCPT): its last reply says why.
std::string refusal(const Conversation& talk) {
    const int code = replyCode(talk.lastReply);
    if (mentionsHelo(talk.lastReply)) {
        return "Der Server lehnt den Namen ab, mit dem sich der Mailer meldet (EHLO " +
               quoted(printableReply(talk.greeting)) +
               "); er verlangt meist den vollen Namen des Rechners, und der gehört in den "
               "Eintrag „Helo“";
    }
    if (talk.lastCommand == "MAIL" && code == 530) {
        return mentionsTls(talk.lastReply)
                   ? tlsFirst
                   : "Der Server verlangt eine Anmeldung (Einträge User und Pass)";
    }
    const std::string whom = talk.lastCommand == "MAIL" ? "den Absender" : "einen Empfänger";
    const std::string address = quoted(printableReply(talk.lastAddress));
    return code >= 400 && code < 500
               ? "Der Server hat " + whom + " vorübergehend abgewiesen: " + address +
                     " (etwa Greylisting: ein späterer Versuch kann gelingen)"
               : "Der Server hat " + whom + " abgelehnt: " + address;
}

std::string reasonOf(CURLcode result, const SmtpSettings& smtp, const Conversation& talk) {
    const int code = replyCode(talk.lastReply);
    if (talk.loginMissing || (result == CURLE_LOGIN_DENIED && !talk.loginTried)) {
        return loginMissing(smtp, talk);
    }
    // The server's own reply says more than libcurl's code for it.
    if (code == 530 && mentionsTls(talk.lastReply)) {
        return tlsFirst;
    }
    if (talk.lastCommand == "DATA" && code >= 400 && code < 600) {
        const std::string when =
            replyCode(talk.beforeReply) == 354 ? "die Nachricht" : "die Übertragung der Nachricht";
        return code < 500 ? "Der Server hat " + when + " vorübergehend abgelehnt"
                          : "Der Server hat " + when + " abgelehnt";
    }
    if ((talk.lastCommand == "MAIL" || talk.lastCommand == "RCPT") && code >= 400 &&
        talk.replyComplete) {
        return refusal(talk) +
               (talk.lastCommand == "RCPT" ? "; die Nachricht ging an niemanden" : "");
    }
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Diese libcurl kann das Protokoll der Server-Adresse nicht";
    case CURLE_URL_MALFORMAT:
        return "Die Server-Adresse (Eintrag Server) ist ungültig";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Der Name des Servers lässt sich nicht auflösen";
    case CURLE_COULDNT_CONNECT:
        return talk.socketError != 0
                   ? "Der Mailer kann keine Verbindung öffnen: " + systemReason(talk.socketError)
                   : "Der Server nimmt keine Verbindung an";
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: {
        const bool finalReply = talk.awaitingFinalReply();
        const long waited = finalReply ? finalReplySeconds(smtp) : smtp.timeout;
        return "Der Server hat nicht binnen " + std::to_string(waited) + " Sekunden geantwortet" +
               (waited == smtp.timeout ? " (Eintrag Timeout)" : "") + "; " + awaited(talk) +
               (finalReply ? "; er kann die Nachricht dennoch angenommen haben" : "");
    }
    case CURLE_USE_SSL_FAILED:
        return "Der Server bietet keine Verschlüsselung (STARTTLS) an, und unverschlüsselt wird "
               "nicht gesendet";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Das Zertifikat des Servers ist nicht vertrauenswürdig oder nicht auf seinen Namen "
               "ausgestellt (eine eigene Zertifizierungsstelle gehört in den Eintrag CAFile)";
    case CURLE_SSL_CONNECT_ERROR:
        return "Die verschlüsselte Verbindung zum Server kam nicht zustande";
    case CURLE_SSL_CACERT_BADFILE:
        return "Die Zertifikatsdatei (Eintrag CAFile) lässt sich nicht verwenden";
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return "Der Server hat die Anmeldung abgelehnt (Einträge User und Pass)";
    case CURLE_SEND_ERROR:
        return talk.withMessage ? "Die Verbindung zum Server ist beim Senden abgebrochen"
                                : "Die Verbindung zum Server ist abgebrochen";
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return "Der Server hat die Verbindung getrennt; " + awaited(talk);
    case CURLE_WEIRD_SERVER_REPLY:
        return talk.withMessage
                   ? "Der Server hat die Nachricht nicht angenommen oder unerwartet geantwortet"
                   : "Der Server hat unerwartet geantwortet";
    case CURLE_OUT_OF_MEMORY:
        return "Nicht genug Speicher";
    default:
        return talk.withMessage ? "Das Senden ist gescheitert"
                                : "Die Verbindung zum Server kam nicht zustande";
    }
}

// libcurl's own words for a failure, where they add to ours: not when they only say that a
// reply could not be read (with an errno left over from connecting), nor that a callback of ours
// ended the transfer.
std::string libcurlWords(CURLcode result, std::string_view detail, const Conversation& talk) {
    // Our own callbacks ended the transfer, and our words say why.
    if (talk.overdue || talk.loginMissing || talk.socketError != 0) {
        return {};
    }
    if (result == CURLE_RECV_ERROR && detail.starts_with("response reading failed")) {
        return {};
    }
    return "libcurl: " + printableReply(detail);
}

// What a failed transfer means: the kind of the failure and whether it concerns the server
// rather than this one message. code is the server's last reply (0: none).
std::pair<FailureKind, bool> classify(CURLcode result, const Conversation& talk, long code) {
    if (talk.loginMissing || (result == CURLE_LOGIN_DENIED && !talk.loginTried)) {
        return {FailureKind::configuration, true};
    }
    // A greeting name the server refuses fails every message the same way.
    if (code >= 400 && mentionsHelo(talk.lastReply)) {
        return {code >= 500 ? FailureKind::configuration : FailureKind::temporary, true};
    }
    const bool refusedMessage =
        talk.lastCommand == "RCPT" || talk.lastCommand == "DATA" || talk.messageEnded;
    if (refusedMessage && code >= 500) {
        return {FailureKind::other, false};
    }
    if (refusedMessage && code >= 400 && code != 421) {
        return {FailureKind::temporary, false};
    }
    if (talk.lastCommand == "MAIL" && code >= 400) {
        return {code >= 500 ? FailureKind::configuration : FailureKind::temporary, true};
    }
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return {FailureKind::configuration, true};
    default:
        // No connection, a timeout, a connection that broke, anything unforeseen: the message
        // is kept for the next try.
        return {FailureKind::temporary, true};
    }
}

// A name as the path of an smtp:// URL, from which libcurl takes the name of EHLO.
std::string urlPath(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string path;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.') {
            path += c;
        } else {
            path += {'%', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return path;
}

// The URL libcurl is given: Server with the greeting name as its path. A path already in Server
// (once the only way to name the greeting) is kept when Helo is not set.
std::string serverUrl(const SmtpSettings& smtp, std::string_view sender) {
    if (smtp.helo.empty() && !serverPath(smtp.server).empty()) {
        return smtp.server;
    }
    const auto scheme = smtp.server.find("://");
    const auto end = smtp.server.find_first_of("/?#", scheme + 3);
    return smtp.server.substr(0, end) + "/" + urlPath(greetingName(smtp, sender));
}

// This machine's name, fully qualified when the resolver knows it so.
std::string machineName() {
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    std::string name = host;
    if (name.find('.') != std::string::npos) {
        return name;
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
        if (found->ai_canonname != nullptr && isGreetingName(found->ai_canonname)) {
            name = found->ai_canonname;
        }
    }
    return name;
}

// One conversation with the server as the settings say: the address, the greeting name, TLS,
// the trusted certificates, the login and the timeouts, with the server's replies watched. A
// send and a probe add what they ask of the server; a failure reads the same for both.
class Transfer {
public:
    // what: the start of every failure message, naming what did not happen.
    Transfer(const SmtpSettings& smtp, std::string what, std::string_view sender, bool withMessage)
        : smtp_(smtp), what_(std::move(what)), url_(serverUrl(smtp, sender)) {
        talk_.withMessage = withMessage;
        talk_.loginRequired = !smtp.user.empty();
        talk_.timeout = std::chrono::seconds(smtp.timeout);
        talk_.finalReplyTimeout = std::chrono::seconds(finalReplySeconds(smtp));
        static const CurlGlobal global;
        if (global.result() != CURLE_OK) {
            throw Failure(what_ + "libcurl lässt sich nicht einrichten: " +
                          curl_easy_strerror(global.result()));
        }
        if (!smtp.caFile.empty() && ::access(smtp.caFile.c_str(), R_OK) != 0) {
            throw SendFailure(
                what_ + "Die Zertifikatsdatei " + quoted(smtp.caFile) +
                    " (Eintrag CAFile) kann nicht gelesen werden: " + systemReason(errno),
                FailureKind::configuration, true);
        }
        handle_.reset(curl_easy_init());
        if (!handle_) {
            throw Failure(what_ + "libcurl kann keine Verbindung vorbereiten");
        }
        CURL* const h = handle_.get();
        setOption(h, CURLOPT_ERRORBUFFER, errorBuffer_, "ERRORBUFFER");
        setOption(h, CURLOPT_NOSIGNAL, 1L, "NOSIGNAL");
        setOption(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps", "PROTOCOLS_STR");
        setOption(h, CURLOPT_URL, url_.c_str(), "URL");
        // For smtp:// STARTTLS must succeed before anything else is said; smtps:// is TLS from
        // the start. Certificates are always checked.
        setOption(h, CURLOPT_USE_SSL,
                  static_cast<long>(usesTls(smtp) ? CURLUSESSL_ALL : CURLUSESSL_NONE), "USE_SSL");
        setOption(h, CURLOPT_SSL_VERIFYPEER, 1L, "SSL_VERIFYPEER");
        setOption(h, CURLOPT_SSL_VERIFYHOST, 2L, "SSL_VERIFYHOST");
        if (!smtp.caFile.empty()) {
            setOption(h, CURLOPT_CAINFO, smtp.caFile.c_str(), "CAINFO");
        }
        if (!smtp.user.empty()) {
            setOption(h, CURLOPT_USERNAME, smtp.user.c_str(), "USERNAME");
            setOption(h, CURLOPT_PASSWORD, smtp.password.c_str(), "PASSWORD");
        }
        setOption(h, CURLOPT_PREREQFUNCTION, beforeSender, "PREREQFUNCTION");
        setOption(h, CURLOPT_PREREQDATA, &talk_, "PREREQDATA");
        setOption(h, CURLOPT_OPENSOCKETFUNCTION, openSocket, "OPENSOCKETFUNCTION");
        setOption(h, CURLOPT_OPENSOCKETDATA, &talk_, "OPENSOCKETDATA");
        // libcurl has one timeout for every reply. The watch keeps each wait to Timeout but the
        // one for the reply to the message's end; libcurl's own limits only stand behind it.
        const long longest = finalReplySeconds(smtp);
        setOption(h, CURLOPT_CONNECTTIMEOUT, longest, "CONNECTTIMEOUT");
        setOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, longest, "SERVER_RESPONSE_TIMEOUT");
        setOption(h, CURLOPT_NOPROGRESS, 0L, "NOPROGRESS");
        setOption(h, CURLOPT_XFERINFOFUNCTION, watchTime, "XFERINFOFUNCTION");
        setOption(h, CURLOPT_XFERINFODATA, &talk_, "XFERINFODATA");
        // The server's replies, for the message when it refuses something, and for the watch.
        setOption(h, CURLOPT_DEBUGFUNCTION, watchConversation, "DEBUGFUNCTION");
        setOption(h, CURLOPT_DEBUGDATA, &talk_, "DEBUGDATA");
        setOption(h, CURLOPT_VERBOSE, 1L, "VERBOSE");
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return handle_.get(); }
    Conversation& conversation() { return talk_; }
    void setWhat(std::string what) { what_ = std::move(what); }

    // Runs the conversation. A failure throws a SendFailure: the reason, and in brackets the
    // server's last reply line and libcurl's own words.
    void perform() {
        CURL* const h = handle_.get();
        talk_.moved();
        const CURLcode result = curl_easy_perform(h);
        if (result == CURLE_OK) {
            talk_.connected = true;
            return;
        }
        curl_off_t connectTime = 0;
        talk_.connected = curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
                          connectTime > 0;
        const std::string detail =
            errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(result);
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        const auto [kind, serverWide] = classify(result, talk_, code);
        fail(reasonOf(result, smtp_, talk_), libcurlWords(result, detail, talk_), kind, serverWide);
    }

    // Throws the SendFailure for a reason: what did not happen, the reason, and in brackets the
    // server's last reply line and libcurl's words (when there are any).
    [[noreturn]] void fail(const std::string& reason, const std::string& words, FailureKind kind,
                           bool serverWide) const {
        std::string brackets =
            talk_.lastReply.empty()
                ? std::string()
                : "Antwort des Servers: " + quoted(printableReply(talk_.lastReply));
        if (!words.empty()) {
            brackets += (brackets.empty() ? "" : "; ") + words;
        }
        throw SendFailure(what_ + reason + (brackets.empty() ? "" : " (" + brackets + ")"), kind,
                          serverWide);
    }

private:
    const SmtpSettings& smtp_;
    std::string what_;
    std::string url_;
    // Before the handle, which may still write into them while it is cleaned up.
    char errorBuffer_[CURL_ERROR_SIZE] = "";
    Conversation talk_;
    EasyHandle handle_;
};

} // namespace

long finalReplySeconds(const SmtpSettings& smtp) {
    constexpr long tenMinutes = 600;
    return std::max(smtp.timeout, tenMinutes);
}

std::string greetingName(const SmtpSettings& smtp, std::string_view sender) {
    if (!smtp.helo.empty()) {
        return smtp.helo;
    }
    const std::string machine = machineName();
    if (machine.find('.') != std::string::npos) {
        return machine;
    }
    const auto at = sender.rfind('@');
    if (at != std::string_view::npos && isGreetingName(sender.substr(at + 1))) {
        return std::string(sender.substr(at + 1));
    }
    return isGreetingName(machine) ? machine : "localhost";
}

SmtpSettings readSmtpSettings(const IniFile& settings) {
    SmtpSettings smtp;
    smtp.server = settings.read("SMTP", "Server");
    if (!smtp.server.empty()) {
        checkServer(settings, smtp.server);
    }
    smtp.user = settings.read("SMTP", "User");
    smtp.password = settings.read("SMTP", "Pass");
    smtp.startTls = readYesNo(settings, "StartTLS", true);
    smtp.caFile = settings.read("SMTP", "CAFile");
    smtp.helo = settings.read("SMTP", "Helo");
    if (!smtp.helo.empty()) {
        checkHelo(settings, smtp.helo, smtp.server);
    }
    smtp.timeout = readSeconds(settings, "Timeout", 60);
    return smtp;
}

void sendMessage(const SmtpSettings& smtp, const std::string& sender,
                 const std::vector<std::string>& recipients, std::string_view message) {
    std::string to;
    for (const auto& recipient : recipients) {
        to += (to.empty() ? "" : ", ") + recipient;
    }
    // Declared before the transfer, whose handle may still read them while it is cleaned up.
    StringList envelopeRecipients;
    for (const auto& recipient : recipients) {
        envelopeRecipients.append("<" + recipient + ">");
    }
    Upload upload{message, nullptr};
    const std::string envelopeSender = "<" + sender + ">";

    Transfer transfer(smtp,
                      "Die Nachricht an " + quoted(to) + " ist nicht gesendet worden (" +
                          quoted(smtp.server) + "): ",
                      sender, true);
    upload.talk = &transfer.conversation();
    CURL* const h = transfer.handle();
    setOption(h, CURLOPT_MAIL_FROM, envelopeSender.c_str(), "MAIL_FROM");
    // Without CURLOPT_MAIL_RCPT_ALLOWFAILS a refused recipient ends the send before DATA.
    setOption(h, CURLOPT_MAIL_RCPT, envelopeRecipients.get(), "MAIL_RCPT");
    setOption(h, CURLOPT_UPLOAD, 1L, "UPLOAD");
    setOption(h, CURLOPT_READFUNCTION, readUpload, "READFUNCTION");
    setOption(h, CURLOPT_READDATA, &upload, "READDATA");
    // The connection ends with the send, its goodbye (QUIT) under the watch. Left in libcurl's
    // cache, the goodbye would come when the handle is cleaned up, where nothing but libcurl's
    // own limit (the ten minutes meant for the message's end) bounds the wait for its reply.
    setOption(h, CURLOPT_FORBID_REUSE, 1L, "FORBID_REUSE");
    transfer.perform();
}

// The probe's connection: libcurl greets, switches to TLS and logs in (CONNECT_ONLY), and the
// probe then speaks its few commands itself, through libcurl's send and receive on that
// connection, under the same watch.
struct ServerProbe::Talk {
    Talk(const SmtpSettings& settings, std::string address)
        : smtp(settings), sender(std::move(address)),
          transfer(settings,
                   "Der Mailserver " + quoted(settings.server) + " ist nicht zu erreichen: ",
                   sender, false) {
        setOption(transfer.handle(), CURLOPT_CONNECT_ONLY, 1L, "CONNECT_ONLY");
    }
    Talk(const Talk&) = delete;
    Talk& operator=(const Talk&) = delete;

    ~Talk() {
        if (open) {
            try {
                if (senderNamed) {
                    command("RSET");
                }
                command("QUIT");
            } catch (const std::exception&) {
                // Nothing was sent; a server that does not say goodbye changes nothing.
            }
        }
        // libcurl says QUIT once more when its handle is cleaned up and would wait for the
        // reply with nothing but its own long limit: on a closed connection it cannot.
        if (socket != CURL_SOCKET_BAD) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }

    // Waits until the connection can be read or written, at most until the wait is overdue.
    void waitFor(short events) {
        Conversation& talk = transfer.conversation();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            talk.since + talk.timeout - Clock::now());
        pollfd watched{socket, events, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) == 0) {
            talk.overdue = true;
            open = false;
            transfer.fail("Der Server hat nicht binnen " + std::to_string(smtp.timeout) +
                              " Sekunden geantwortet (Eintrag Timeout); " + awaited(talk),
                          {}, FailureKind::temporary, true);
        }
    }

    // Says one command and reads the server's whole reply; returns its code.
    int command(const std::string& line) {
        Conversation& talk = transfer.conversation();
        CURL* const h = transfer.handle();
        const std::string text = line + "\r\n";
        talk.said(text);
        std::string_view rest = text;
        while (!rest.empty()) {
            std::size_t sent = 0;
            const CURLcode result = curl_easy_send(h, rest.data(), rest.size(), &sent);
            if (result == CURLE_AGAIN) {
                waitFor(POLLOUT);
                continue;
            }
            if (result != CURLE_OK) {
                open = false;
                transfer.fail("Die Verbindung zum Server ist abgebrochen",
                              libcurlWords(result, curl_easy_strerror(result), talk),
                              FailureKind::temporary, true);
            }
            rest.remove_prefix(sent);
        }
        char buffer[1024];
        while (!talk.replyComplete) {
            std::size_t received = 0;
            const CURLcode result = curl_easy_recv(h, buffer, sizeof buffer, &received);
            if (result == CURLE_AGAIN) {
                waitFor(POLLIN);
                continue;
            }
            if (result != CURLE_OK || received == 0) {
                open = false;
                transfer.fail("Der Server hat die Verbindung getrennt; " + awaited(talk),
                              result == CURLE_OK
                                  ? std::string()
                                  : libcurlWords(result, curl_easy_strerror(result), talk),
                              FailureKind::temporary, true);
            }
            talk.heard(std::string_view(buffer, received));
        }
        return replyCode(talk.lastReply);
    }

    const SmtpSettings& smtp;
    std::string sender;
    Transfer transfer;
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool open = false;        // connected, and the conversation can go on
    bool senderNamed = false; // MAIL went out: RSET before QUIT
};

ServerProbe::ServerProbe(const SmtpSettings& smtp, std::string sender)
    : talk_(std::make_unique<Talk>(smtp, std::move(sender))) {}

ServerProbe::~ServerProbe() = default;

void ServerProbe::connect() {
    Transfer& transfer = talk_->transfer;
    Conversation& talk = transfer.conversation();
    transfer.perform();
    CURL* const h = transfer.handle();
    curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &talk_->socket);
    // What follows is the probe's own: libcurl's record of it would come twice.
    setOption(h, CURLOPT_VERBOSE, 0L, "VERBOSE");
    talk_->open = talk_->socket != CURL_SOCKET_BAD;
    if (talk.loginRequired && !talk.loginTried) {
        talk.loginMissing = true;
        transfer.fail(loginMissing(talk_->smtp, talk), {}, FailureKind::configuration, true);
    }
    if (talk_->sender.empty() && talk_->command("NOOP") / 100 != 2) {
        transfer.fail("Der Server hat unerwartet geantwortet", {}, FailureKind::temporary, true);
    }
}

void ServerProbe::trySender() {
    Transfer& transfer = talk_->transfer;
    transfer.setWhat({});
    talk_->senderNamed = true;
    const int code = talk_->command("MAIL FROM:<" + talk_->sender + ">");
    if (code / 100 != 2) {
        transfer.fail(refusal(transfer.conversation()), {},
                      code >= 500 ? FailureKind::configuration : FailureKind::temporary, true);
    }
}

void ServerProbe::tryRecipient(const std::string& recipient) {
    Transfer& transfer = talk_->transfer;
    transfer.setWhat({});
    const int code = talk_->command("RCPT TO:<" + recipient + ">");
    if (code / 100 != 2) {
        transfer.fail(refusal(transfer.conversation()), {},
                      code >= 500 ? FailureKind::other : FailureKind::temporary, false);
    }
}

} // namespace wfb::mailer
