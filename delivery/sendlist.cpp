#include "delivery/sendlist.h"

#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"

#include <cstdio>

#ifndef WFB_SENDER
#error "WFB_SENDER must name the sender address"
#endif

namespace wfb {
namespace {

// The file name of the mailer that comes with the program, whose stdout line is its report.
constexpr std::string_view ownMailer = "wiegenfestbote-mailer";

std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

} // namespace

std::string_view senderAddress() {
    return WFB_SENDER;
}

std::string listFilePath(const std::string& executable) {
    return replaceExtension(executable, ".txt");
}

std::vector<std::string> mailerArguments(const std::string& listFile, const std::string& recipient,
                                         std::string_view sender) {
    const std::string from(sender.empty() ? senderAddress() : sender);
    return {
        "/s:Geburtstage des Tages", "/b:" + listFile, "/e:" + from, "/n:" + from,
        "/to:" + recipient,         "/sofort",
    };
}

Sending::Sending(std::unique_ptr<SendLock> lock, std::string_view wholeText,
                 const std::string& mailer, const std::string& recipient,
                 const std::string& executable, std::string_view sender)
    : lock_(std::move(lock)), mailerName_(mailer), recipient_(recipient),
      listFile_(listFilePath(executable)) {
    if (const FileError error = replaceWholeFile(listFile_, wholeText)) {
        throw Failure("Die Listendatei " + quoted(listFile_) +
                      " kann nicht geschrieben werden: " + error.reason);
    }
    if (!mailer.empty()) {
        process_ =
            std::make_unique<MailerProcess>(mailer, mailerArguments(listFile_, recipient, sender));
    }
}

void Sending::checkOutcome(bool forBox) const {
    if (!process_) {
        return;
    }
    if (const auto verdict = verdictOf(mailerName_, process_->end())) {
        throw Failure(forBox ? verdict->box : verdict->line, verdict->kind);
    }
}

void Sending::hanging(std::chrono::milliseconds limit) const {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    const std::string time = seconds >= 120 ? std::to_string(seconds / 60) + " Minuten"
                                            : std::to_string(seconds) + " Sekunden";
    throw Failure("Der Mailer " + quoted(mailerName_) + " hängt: Er ist nach " + time +
                      " nicht fertig geworden und wurde beendet",
                  FailureKind::temporary);
}

std::string Sending::successLine(std::time_t now) const {
    if (!process_) {
        return "Kein Mailer eingestellt: Die Liste steht in " + quoted(listFile_);
    }
    if (fileNameOf(mailerName_) == ownMailer) {
        std::string line = lastLine(process_->end().out);
        if (!line.empty()) {
            return line;
        }
    }
    std::tm local{};
    ::localtime_r(&now, &local);
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
    return "Gesendet an " + recipient_ + " um " + time;
}

std::string sendList(std::string_view wholeText, const std::string& mailer,
                     const std::string& recipient, const std::string& executable,
                     std::string_view sender, std::ostream* passThrough,
                     std::chrono::milliseconds lockWait, std::chrono::milliseconds mailerLimit,
                     const std::function<void()>& whenHandedOff) {
    Sending sending(SendLock::take(directoryOf(executable), lockWait), wholeText, mailer, recipient,
                    executable, sender);
    if (MailerProcess* process = sending.mailer()) {
        if (passThrough != nullptr) {
            process->onErrorLine = [passThrough](std::string_view line) {
                *passThrough << line << '\n' << std::flush;
            };
        }
        if (!process->waitFor(mailerLimit)) {
            process->terminate();
            sending.hanging(mailerLimit);
        }
    }
    if (whenHandedOff && sending.handedOff()) {
        try {
            whenHandedOff();
        } catch (...) {
            // The mailer's own failure (status 75: queued) comes first.
            sending.checkOutcome(passThrough == nullptr);
            throw;
        }
    }
    sending.checkOutcome(passThrough == nullptr);
    return sending.successLine(std::time(nullptr));
}

} // namespace wfb
