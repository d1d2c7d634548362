// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/failure.h"
#include "system/files.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace wfb {

// How a mailer ended, and what it said.
struct MailerEnd {
    bool exited = false; // ended by itself; otherwise killed by a signal
    int status = 0;      // the exit status when it exited
    int signal = 0;      // the signal that ended it otherwise
    std::string out;     // its stdout (at most maxMailerOutput bytes)
    std::string err;     // its stderr (the same)

    bool succeeded() const { return exited && status == 0; }
};

// What is kept of each of the mailer's two outputs; the rest is read and dropped, so that a
// chatty mailer never blocks on a full pipe.
constexpr std::size_t maxMailerOutput = 64 * 1024;

// A mailer started by this process and watched until it ends. It runs directly, without a shell,
// in a session (and process group) of its own, so that it is no part of a terminal's or window's
// group; it gets standard input from /dev/null, its stdout and stderr go to pipes read here, and
// no other descriptor of this process reaches it. The process is reaped here once it has ended:
// no zombie stays behind. A MailerProcess dropped before the end leaves the mailer running.
class MailerProcess {
public:
    // Starts the program (a name without a slash is looked up on the PATH) with the arguments.
    // Throws a Failure naming the mailer when it cannot be started (passing, when the system had
    // no room for another process just then). A handoff descriptor (the write end of a pipe)
    // reaches the mailer as its descriptor handoffDescriptor, named in its environment by
    // handoffVariable: the one descriptor of this process it gets besides the standard three.
    MailerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  int handoff = -1);
    MailerProcess(const MailerProcess&) = delete;
    MailerProcess& operator=(const MailerProcess&) = delete;
    ~MailerProcess();

    const std::string& program() const { return program_; }
    pid_t pid() const { return pid_; }

    // The descriptors to watch for readability, for an event loop: the two pipes (-1 once they
    // are closed) and the process's pidfd (-1 where the system has none: then poll ended()).
    int outFd() const { return out_.get(); }
    int errFd() const { return err_.get(); }
    int pidFd() const { return pidfd_.get(); }

    // Reads what the pipe holds now without blocking; whole lines of stderr are handed to the
    // line handler as they come. Closes the pipe at its end.
    void readFrom(int fd);
    // Called with each complete stderr line (without its line break) as it arrives.
    std::function<void(std::string_view)> onErrorLine;

    // Whether it has ended, reaping it when it has; never blocks. Once it has ended, what is left
    // in the pipes is read (without waiting for a grandchild that keeps them open).
    bool ended();
    // Waits until it ends or the time is up, reading its outputs meanwhile. Returns ended().
    bool waitFor(std::chrono::milliseconds limit);
    // Ends its process group: SIGTERM, then SIGKILL after the grace time; reaps it.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // How it ended; only once ended() said so.
    const MailerEnd& end() const { return end_; }

private:
    void drain();
    void take(std::string& sink, const char* data, std::size_t size, bool isErr);

    std::string program_;
    pid_t pid_ = -1;
    FileDescriptor out_;
    FileDescriptor err_;
    FileDescriptor pidfd_;
    bool reaped_ = false;
    MailerEnd end_;
    std::string partialLine_;
};

// The descriptor number at which the mailer finds the write end of the handoff pipe.
constexpr int handoffDescriptor = 3;

// The search path when the environment has no PATH.
constexpr std::string_view defaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
// The search path programs are looked up in: the environment's PATH, or defaultSearchPath.
std::string searchPath();

// The program file the mailer's name leads to, once it is certain that the mailer can be started
// as far as its file shows (see predictedStartError): the same checks, and the same Failure
// naming the mailer, as the start itself. For a check that starts nothing.
std::string startableProgram(const std::string& program);

// The outcome of a mailer as the program reports it: nothing when it ended with 0; otherwise a
// Failure message naming the mailer and its status or signal. The kind is that of its status as
// our programs use them (failureKindOf: 75 passing, 78 a setting, …); a signal is "other".
// The failure's text for the error box carries what the mailer wrote to stderr.
struct MailerVerdict {
    std::string line; // the one line "Der Mailer „…“ …" for stderr
    std::string box;  // that line and the mailer's own stderr, for the error box
    FailureKind kind = FailureKind::other;
};
std::optional<MailerVerdict> verdictOf(const std::string& program, const MailerEnd& end);

// Where a program name leads: itself when it holds a slash, else the first executable file of
// that name in the PATH's directories. Empty when there is none.
std::string findProgram(const std::string& program, const std::string& searchPath);

} // namespace wfb
