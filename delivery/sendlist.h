#pragma once

#include "delivery/mailerprocess.h"
#include "delivery/sendlock.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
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

// How long a mailer may take before the send reports it as hanging and ends it.
constexpr std::chrono::minutes mailerTimeLimit{10};

// One send under way: the lock of the installation held, the list file written, the mailer
// started. The lock is given up when the Sending is dropped, so the mailer has read the text of
// this send, not the next one's, by then.
class Sending {
public:
    // Writes the whole text to the list file beside the executable (replacing it as a whole: a
    // failed write leaves the previous list intact) and starts the mailer on it. An empty mailer
    // writes the file and starts nothing. Throws a Failure when the file cannot be written (the
    // mailer is then not started) or the mailer cannot be started.
    // The sender is that of the settings, empty for the address built in.
    Sending(std::unique_ptr<SendLock> lock, std::string_view wholeText, const std::string& mailer,
            const std::string& recipient, const std::string& executable, std::string_view sender);

    // The running mailer; nullptr when none is set.
    MailerProcess* mailer() const { return process_.get(); }

    // Once the mailer has ended (or there is none): whether the list was handed off, that is no
    // mailer is set or the mailer took it (MailerEnd::tookTheList).
    bool handedOff() const { return !process_ || process_->end().tookTheList(); }
    // Once the mailer has ended (or there is none): throws a Failure when it did not end with 0,
    // naming the mailer and its status; forBox adds what the mailer wrote to stderr.
    void checkOutcome(bool forBox) const;
    // The failure of a mailer that did not end in time (after terminate()).
    [[noreturn]] void hanging(std::chrono::milliseconds limit) const;

    // The short line of a successful send: with our own mailer the one line it printed; with
    // another "Gesendet an <recipient> um HH:MM" (local time of now).
    std::string successLine(std::time_t now) const;

private:
    std::unique_ptr<SendLock> lock_;
    std::string mailerName_;
    std::string recipient_;
    std::string listFile_;
    std::unique_ptr<MailerProcess> process_;
};

// Sends the list and waits for the mailer: takes the installation's lock (waiting for another
// send at most lockWait), writes the list file, starts the mailer and waits for its end (at most
// mailerLimit, then it is ended and reported as hanging). The mailer's stderr lines go to
// passThrough as they come, when given. Throws a Failure for everything that went wrong, the
// mailer's own status included; returns the success line. Once the list is handed off (see
// Sending::handedOff: also when the mailer queued it, status 75) whenHandedOff runs, before the
// mailer's status is judged; what it throws is reported after a failure of the mailer's own.
std::string sendList(std::string_view wholeText, const std::string& mailer,
                     const std::string& recipient, const std::string& executable,
                     std::string_view sender = {}, std::ostream* passThrough = nullptr,
                     std::chrono::milliseconds lockWait = sendLockWait,
                     std::chrono::milliseconds mailerLimit = mailerTimeLimit,
                     const std::function<void()>& whenHandedOff = {});

} // namespace wfb
