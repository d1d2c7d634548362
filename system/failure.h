// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/secrets.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <sysexits.h>

namespace wfb {

// What kind of failure it is, for the exit status of a run without a window: a scheduler or an
// administrator's script can tell a typo in the command line from a server that did not answer.
enum class FailureKind {
    other,         // 1: anything else
    usage,         // 64 (EX_USAGE): the command line is wrong
    inputMissing,  // 66 (EX_NOINPUT): a file the run needs is missing or cannot be read
    temporary,     // 75 (EX_TEMPFAIL): passing; the same run later may well succeed
    configuration, // 78 (EX_CONFIG): a setting that makes no sense
};

// A failure the user gets to see. The message is German, UTF-8, and names what failed and why;
// it travels up to the one place that reports it (the error box, or stderr without a window),
// and its kind decides the exit status there. Passwords are blotted out of it as it is made.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, FailureKind kind = FailureKind::other)
        : std::runtime_error(redacted(message)), kind_(kind) {}

    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

// The exit statuses both programs end with, by their sysexits.h names.
enum ExitStatus : int {
    exitSuccess = 0,
    exitFailure = 1,            // anything else failed
    exitUsage = EX_USAGE,       // 64
    exitNoInput = EX_NOINPUT,   // 66
    exitTempFail = EX_TEMPFAIL, // 75
    exitConfig = EX_CONFIG,     // 78
};

// The exit status for a kind of failure.
int exitStatus(FailureKind kind);

// The kind of failure an exit status of another of our programs stands for (the mailer's status
// passed through as the program's own): 64, 66, 75 and 78 as named, anything else but 0 "other".
FailureKind failureKindOf(int status);

// The message and the kind of whatever was thrown, for the one place that reports it: a Failure
// as it is, running out of memory as such, anything else as an unknown failure.
struct Report {
    std::string message;
    FailureKind kind = FailureKind::other;
};
Report reportOf(std::exception_ptr failure);

// The system's reason for an errno value, in German.
std::string systemReason(int error);

// A path as it appears in a message: in German quotes.
std::string quoted(const std::string& text);

} // namespace wfb
