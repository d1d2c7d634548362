#include "smtp.h"

#include "system/failure.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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

// The composed message as libcurl reads it.
struct Upload {
    std::string_view rest;
};

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto& upload = *static_cast<Upload*>(data);
    const std::size_t n = std::min(size * count, upload.rest.size());
    std::memcpy(buffer, upload.rest.data(), n);
    upload.rest.remove_prefix(n);
    return n;
}

template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value, const char* name) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK) {
        throw Failure(std::string("libcurl nimmt die Einstellung ") + name +
                      " nicht an: " + curl_easy_strerror(result));
    }
}

// What the server said and what was asked of it, as libcurl's debug callback shows it: the last
// reply line, and the verb of the last command (never its arguments: AUTH carries the password).
struct Conversation {
    std::string pending;     // received text not yet ended by a line break
    std::string lastReply;   // the last complete reply line, without CR LF
    std::string beforeReply; // the reply line before it
    std::string lastCommand; // EHLO, MAIL, RCPT, DATA, NOOP, ...; empty before the greeting
    bool quitting = false;   // QUIT is out: what follows is no longer about the message
    bool connected = false;  // the connection was made (set after the transfer)
    bool withMessage = true; // a message is to go out (not so when the server is only probed)
    bool loginTried = false; // AUTH went out
};

int watchConversation(CURL*, curl_infotype type, char* data, std::size_t size, void* userp) {
    auto& talk = *static_cast<Conversation*>(userp);
    if (talk.quitting) {
        return 0;
    }
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT) {
        std::string verb(text.substr(0, text.find_first_of(" \r\n")));
        std::transform(verb.begin(), verb.end(), verb.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        talk.quitting = verb == "QUIT";
        talk.loginTried = talk.loginTried || verb == "AUTH";
        // Only a command's name: the lines that follow AUTH LOGIN are the user name and the
        // password in base64, and stay where they are.
        for (const char* command :
             {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "NOOP"}) {
            if (verb == command) {
                talk.lastCommand = verb;
            }
        }
    } else if (type == CURLINFO_HEADER_IN) {
        for (const char c : text) {
            if (c != '\n') {
                if (talk.pending.size() < 4096) {
                    talk.pending += c;
                }
                continue;
            }
            if (!talk.pending.empty() && talk.pending.back() == '\r') {
                talk.pending.pop_back();
            }
            talk.beforeReply = std::move(talk.lastReply);
            talk.lastReply = std::move(talk.pending);
            talk.pending.clear();
        }
    }
    return 0;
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

int replyCode(std::string_view line) {
    if (line.size() < 3 || line.find_first_not_of("0123456789") < 3) {
        return 0;
    }
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool mentionsTls(std::string_view line) {
    return lowerAscii(line).find("tls") != std::string::npos;
}

// What did not come in time, after the last thing that was said.
std::string awaited(const Conversation& talk) {
    if (!talk.connected) {
        return "die Verbindung kam nicht zustande";
    }
    if (talk.lastCommand.empty()) {
        return talk.lastReply.empty() ? "ausgeblieben ist sein Gruß"
                                      : "ausgeblieben ist das Ende seines Grußes";
    }
    if (talk.lastCommand == "DATA" && replyCode(talk.lastReply) == 354) {
        return "ausgeblieben ist die Antwort auf das Ende der Nachricht";
    }
    return "ausgeblieben ist die Antwort auf „" + talk.lastCommand + "“";
}

std::string reasonOf(CURLcode result, std::string_view detail, const SmtpSettings& smtp,
                     const Conversation& talk) {
    const int code = replyCode(talk.lastReply);
    // The server's own reply says more than libcurl's code for it.
    if (code == 530 && mentionsTls(talk.lastReply)) {
        return "Der Server verlangt eine verschlüsselte Verbindung (STARTTLS), bevor er eine "
               "Nachricht annimmt; mit „StartTLS=no“ wird unverschlüsselt gesprochen";
    }
    if (talk.lastCommand == "DATA" && code >= 400 && code < 600) {
        const std::string when =
            replyCode(talk.beforeReply) == 354 ? "die Nachricht" : "die Übertragung der Nachricht";
        return code < 500 ? "Der Server hat " + when + " vorübergehend abgelehnt"
                          : "Der Server hat " + when + " abgelehnt";
    }
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Diese libcurl kann das Protokoll der Server-Adresse nicht";
    case CURLE_URL_MALFORMAT:
        return "Die Server-Adresse (Eintrag Server) ist ungültig";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Der Name des Servers lässt sich nicht auflösen";
    case CURLE_COULDNT_CONNECT:
        return "Der Server nimmt keine Verbindung an";
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
        return "Der Server hat nicht binnen " + std::to_string(smtp.timeout) +
               " Sekunden geantwortet (Eintrag Timeout); " + awaited(talk);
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
        if (detail.starts_with("RCPT failed")) {
            return "Der Server hat einen Empfänger abgelehnt; die Nachricht ging an niemanden";
        }
        if (detail.starts_with("MAIL failed: 530")) {
            return "Der Server verlangt eine Anmeldung (Einträge User und Pass)";
        }
        if (detail.starts_with("MAIL failed")) {
            return "Der Server hat den Absender abgelehnt";
        }
        return talk.withMessage ? "Die Verbindung zum Server ist beim Senden abgebrochen"
                                : "Die Verbindung zum Server ist abgebrochen";
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return "Die Verbindung zum Server ist abgebrochen";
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

// What a failed transfer means: the kind of the failure and whether it concerns the server
// rather than this one message. code is the server's last reply (0: none).
std::pair<FailureKind, bool> classify(CURLcode result, std::string_view detail, long code,
                                      bool afterData) {
    const bool refusedMessage =
        detail.starts_with("RCPT failed") || detail.starts_with("DATA failed") || afterData;
    if (refusedMessage && code >= 500) {
        return {FailureKind::other, false};
    }
    if (refusedMessage && code >= 400 && code != 421) {
        return {FailureKind::temporary, false};
    }
    if (detail.starts_with("MAIL failed")) {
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

// For smtp:// with StartTLS and for smtps://: TLS before anything else is said.
bool usesTls(const SmtpSettings& smtp) {
    return smtp.startTls || lowerAscii(smtp.server).starts_with("smtps://");
}

// The server's answer to NOOP is not needed.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One conversation with the server as the settings say: the address, TLS, the trusted
// certificates, the login and the timeouts, with the server's replies watched. A send and a probe
// add what they ask of the server; a failure reads the same for both.
class Transfer {
public:
    // what: the start of every failure message, naming what did not happen.
    Transfer(const SmtpSettings& smtp, std::string what, bool withMessage)
        : smtp_(smtp), what_(std::move(what)) {
        talk_.withMessage = withMessage;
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
        setOption(h, CURLOPT_URL, smtp.server.c_str(), "URL");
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
        // Every wait is bounded by Timeout: connecting, each reply of the server (the one after
        // the message's end included), and the transfer as a whole.
        setOption(h, CURLOPT_CONNECTTIMEOUT, smtp.timeout, "CONNECTTIMEOUT");
        setOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, smtp.timeout, "SERVER_RESPONSE_TIMEOUT");
        setOption(h, CURLOPT_TIMEOUT, smtp.timeout, "TIMEOUT");
        // The server's replies, for the message when it refuses something.
        setOption(h, CURLOPT_DEBUGFUNCTION, watchConversation, "DEBUGFUNCTION");
        setOption(h, CURLOPT_DEBUGDATA, &talk_, "DEBUGDATA");
        setOption(h, CURLOPT_VERBOSE, 1L, "VERBOSE");
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return handle_.get(); }
    const Conversation& conversation() const { return talk_; }

    // Runs the conversation. A failure throws a SendFailure: the reason, and in brackets the
    // server's last reply line and libcurl's own words.
    void perform() {
        CURL* const h = handle_.get();
        const CURLcode result = curl_easy_perform(h);
        if (result == CURLE_OK) {
            return;
        }
        // The conversation ends here. Left open, libcurl would say goodbye (QUIT) when the handle
        // is cleaned up, and wait once more for the reply a silent server never gives.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
            socket != CURL_SOCKET_BAD) {
            ::shutdown(socket, SHUT_RDWR);
        }
        curl_off_t connectTime = 0;
        talk_.connected = curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
                          connectTime > 0;
        const std::string detail =
            errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(result);
        const std::string reply =
            talk_.lastReply.empty()
                ? std::string()
                : "Antwort des Servers: " + quoted(printableReply(talk_.lastReply)) + "; ";
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        // A refusal of the data comes after DATA, with or without words of libcurl's own.
        const bool afterData = talk_.lastCommand == "DATA" && replyCode(talk_.lastReply) >= 400;
        const auto [kind, serverWide] = classify(result, detail, code, afterData);
        throw SendFailure(what_ + reasonOf(result, detail, smtp_, talk_) + " (" + reply +
                              "libcurl: " + printableReply(detail) + ")",
                          kind, serverWide);
    }

private:
    const SmtpSettings& smtp_;
    std::string what_;
    // Before the handle, which may still write into them while it is cleaned up.
    char errorBuffer_[CURL_ERROR_SIZE] = "";
    Conversation talk_;
    EasyHandle handle_;
};

} // namespace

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
    Upload upload{message};
    const std::string envelopeSender = "<" + sender + ">";

    Transfer transfer(smtp,
                      "Die Nachricht an " + quoted(to) + " ist nicht gesendet worden (" +
                          quoted(smtp.server) + "): ",
                      true);
    CURL* const h = transfer.handle();
    setOption(h, CURLOPT_MAIL_FROM, envelopeSender.c_str(), "MAIL_FROM");
    // Without CURLOPT_MAIL_RCPT_ALLOWFAILS a refused recipient ends the send before DATA.
    setOption(h, CURLOPT_MAIL_RCPT, envelopeRecipients.get(), "MAIL_RCPT");
    setOption(h, CURLOPT_UPLOAD, 1L, "UPLOAD");
    setOption(h, CURLOPT_READFUNCTION, readUpload, "READFUNCTION");
    setOption(h, CURLOPT_READDATA, &upload, "READDATA");
    transfer.perform();
}

void probeServer(const SmtpSettings& smtp) {
    const std::string what = "Der Mailserver " + quoted(smtp.server) + " ist nicht zu erreichen: ";
    Transfer transfer(smtp, what, false);
    // A transfer without sender, recipients and upload: libcurl greets, switches to TLS, logs in
    // and then says NOOP instead of sending anything; QUIT follows when the handle is cleaned up.
    CURL* const h = transfer.handle();
    setOption(h, CURLOPT_CUSTOMREQUEST, "NOOP", "CUSTOMREQUEST");
    setOption(h, CURLOPT_WRITEFUNCTION, discard, "WRITEFUNCTION");
    transfer.perform();
    // libcurl goes on without logging in when the server offers no login; many servers offer it
    // only after STARTTLS and then refuse the message. A send would fail where NOOP passed.
    if (!smtp.user.empty() && !transfer.conversation().loginTried) {
        throw SendFailure(what + "Der Server bietet keine Anmeldung an (Eintrag User)" +
                              (usesTls(smtp) ? std::string()
                                             : "; viele Server bieten sie erst nach "
                                               "STARTTLS an, und „StartTLS=no“ ist gesetzt"),
                          FailureKind::configuration, true);
    }
}

} // namespace wfb::mailer
