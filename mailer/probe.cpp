/*
 * Checks whether an SMTP server can be reached with the given settings, through one libcurl easy
 * transfer that connects, switches to TLS as set, logs in when a user is set and then says NOOP
 * instead of sending a message. probeServer sets up libcurl, checks that the CA file can be read,
 * sets every option in one short-circuit chain and performs the transfer. Every failure becomes a
 * Failure whose text starts with the server's name. reasonOf turns libcurl's code into a sentence
 * that points at the setting to look at, and withoutPassword masks the password in libcurl's own
 * text before it is shown.
 */
#include "probe.h"

#include "system/failure.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace wfb::mailer {
namespace {

// Deleter, so that the easy handle is cleaned up on every way out of probeServer, each throw after
// curl_easy_init included.
struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The server's answer to NOOP is not needed.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    // Claims every byte as taken; returning less would make libcurl end the transfer with a write
    // error.
    return size * count;
}

// What went wrong before a message would have gone out, in the words of a failed send.
std::string reasonOf(CURLcode result, const SmtpSettings& smtp) {
    // Only the codes a probe is likely to meet get their own sentence, and all others fall to the
    // one at the end. The timeout case quotes the setting: Timeout 60 gives "nicht binnen 60
    // Sekunden".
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
        return "Der Server hat nicht binnen " + std::to_string(smtp.timeout) +
               " Sekunden geantwortet (Eintrag Timeout)";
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
    // A refused login and a failed authentication both point at User and Pass.
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return "Der Server hat die Anmeldung abgelehnt (Einträge User und Pass)";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return "Die Verbindung zum Server ist abgebrochen";
    case CURLE_WEIRD_SERVER_REPLY:
        return "Der Server hat unerwartet geantwortet";
    default:
        return "Die Verbindung zum Server kam nicht zustande";
    }
}

// An empty password is returned untouched, since finding an empty string would match at every
// position.
std::string withoutPassword(std::string text, const std::string& password) {
    if (password.empty()) {
        return text;
    }
    // The next search starts just past the inserted "***". For password "ab" in "xabab", the match
    // at 1 gives "x***ab", the search resumes at 4, finds the second match and gives "x******".
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at + 3)) {
        text.replace(at, password.size(), "***");
    }
    return text;
}

} // namespace

void probeServer(const SmtpSettings& smtp) {
    const std::string what = "Der Mailserver " + quoted(smtp.server) + " ist nicht zu erreichen: ";
    // libcurl must be set up for the process before curl_easy_init may be called.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw Failure(what + "libcurl lässt sich nicht einrichten");
    }
    // Checked up front so that an unreadable file is reported with the system's own reason, taken
    // from the errno that access set, and not only with libcurl's certificate error.
    if (!smtp.caFile.empty() && ::access(smtp.caFile.c_str(), R_OK) != 0) {
        throw Failure(what + "Die Zertifikatsdatei " + quoted(smtp.caFile) +
                      " (Eintrag CAFile) kann nicht gelesen werden: " + systemReason(errno));
    }
    // libcurl writes its detailed text here during the transfer; starting empty lets the later
    // check tell whether it wrote anything.
    char errorBuffer[CURL_ERROR_SIZE] = "";
    const EasyHandle handle(curl_easy_init());
    if (!handle) {
        throw Failure(what + "libcurl kann keine Verbindung vorbereiten");
    }
    CURL* const h = handle.get();
    const bool tls =
        smtp.startTls || smtp.server.starts_with("smtps://") || smtp.server.starts_with("SMTPS://");
    // A transfer without sender, recipients and upload: libcurl greets, switches to TLS, logs in
    // and then says NOOP instead of sending anything; QUIT follows when the handle is cleaned up.
    const bool set =
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_URL, smtp.server.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USE_SSL,
                         static_cast<long>(tls ? CURLUSESSL_ALL : CURLUSESSL_NONE)) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        (smtp.caFile.empty() ||
         curl_easy_setopt(h, CURLOPT_CAINFO, smtp.caFile.c_str()) == CURLE_OK) &&
        (smtp.user.empty() ||
         (curl_easy_setopt(h, CURLOPT_USERNAME, smtp.user.c_str()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_PASSWORD, smtp.password.c_str()) == CURLE_OK)) &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, smtp.timeout) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT, smtp.timeout) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard) == CURLE_OK;
    // The chain stops at the first option libcurl refuses, so one message covers them all. CAINFO
    // is set only with a CA file, USERNAME and PASSWORD only with a user, and peer and host
    // verification are always on.
    if (!set) {
        throw Failure(what + "libcurl nimmt die Einstellungen nicht an");
    }
    // Timeout bounds both the connecting and the whole transfer, so a silent server ends the probe
    // after that many seconds.
    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
        // The buffer's text is preferred when libcurl filled it, and the generic text for the code
        // is used otherwise; either one is masked before it goes into the message.
        const std::string detail = withoutPassword(
            errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result), smtp.password);
        throw Failure(what + reasonOf(result, smtp) + " (libcurl: " + detail + ")");
    }
}

} // namespace wfb::mailer
