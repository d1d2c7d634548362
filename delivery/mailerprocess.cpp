// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/mailerprocess.h"

#include "delivery/startfailure.h"
#include "system/failure.h"
#include "system/handoff.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wfb {
namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void cannotStart(const std::string& program, int error) {
    throw Failure("Der Mailer " + quoted(program) +
                      " kann nicht gestartet werden: " + whyNotStarted(program, error),
                  error == EAGAIN || error == ENOMEM ? FailureKind::temporary : FailureKind::other);
}

// A pipe whose ends are closed on exec and on every way out.
struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
    int error = 0;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read.reset(ends[0]);
            write.reset(ends[1]);
        } else {
            error = errno;
        }
    }
};

// In the child of fork(): reports an errno value to the parent and ends.
[[noreturn]] void reportAndExit(int fd, int error) {
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &error, sizeof error);
    ::_exit(127);
}

// In the child: marks every descriptor from 'first' on to be closed on exec (the kernel's
// close_range, or one by one where it has none).
void closeOnExecFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (limit > 0 && limit < 1048576 ? limit : 1048576); ++fd) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return std::to_string(signal) +
           (abbreviation != nullptr ? std::string(" (SIG") + abbreviation + ")" : "");
}

// The path to run for the program: looked up on the search path, and a regular file.
std::string programPath(const std::string& program) {
    const std::string path = findProgram(program, searchPath());
    if (path.empty()) {
        throw Failure("Der Mailer " + quoted(program) +
                      " kann nicht gestartet werden: Er ist in keinem Verzeichnis des Suchpfads "
                      "(PATH) zu finden");
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        cannotStart(program, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        cannotStart(program, S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    }
    return path;
}

// This process's environment with the handoff variable naming the handoff descriptor (or
// without it: a variable inherited from whoever started this program names nothing of ours).
std::vector<std::string> mailerEnvironment(bool withHandoff) {
    const std::string prefix = std::string(handoffVariable) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) {
            entries.emplace_back(*entry);
        }
    }
    if (withHandoff) {
        entries.push_back(prefix + std::to_string(handoffDescriptor));
    }
    return entries;
}

} // namespace

std::string searchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : std::string(defaultSearchPath);
}

std::string startableProgram(const std::string& program) {
    const std::string path = programPath(program);
    if (const int error = predictedStartError(path)) {
        cannotStart(program, error);
    }
    return path;
}

std::string findProgram(const std::string& program, const std::string& searchPath) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    for (std::size_t start = 0;;) {
        const auto end = searchPath.find(':', start);
        std::string directory = searchPath.substr(start, end - start);
        // An empty entry stands for the current directory, as in the shell.
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
    }
}

MailerProcess::MailerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             int handoff)
    : program_(program) {
    const std::string path = programPath(program);

    // A SIGCHLD ignored by whoever started this program (the disposition survives exec) would
    // have the system reap the mailer unseen: its status is needed here.
    struct sigaction childSignal {};
    if (::sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN) {
        ::signal(SIGCHLD, SIG_DFL);
    }

    // Everything the child needs is made here: after fork() it only calls what is safe there.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = mailerEnvironment(handoff >= 0);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The status pipe, closed on exec, tells whether exec worked.
    Pipe status, out, err;
    for (const Pipe* pipe : {&status, &out, &err}) {
        if (pipe->error != 0) {
            cannotStart(program, pipe->error);
        }
    }
    FileDescriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.get() < 0) {
        cannotStart(program, errno);
    }
    // Above the descriptors the child sets up (0 to 3), so that none of them is overwritten
    // there before it has been used.
    for (FileDescriptor* fd : {&status.write, &devNull}) {
        fd->reset(::fcntl(fd->get(), F_DUPFD_CLOEXEC, 10));
        if (fd->get() < 0) {
            cannotStart(program, errno);
        }
    }
    FileDescriptor handoffCopy(handoff >= 0 ? ::fcntl(handoff, F_DUPFD_CLOEXEC, 10) : -1);
    if (handoff >= 0 && handoffCopy.get() < 0) {
        cannotStart(program, errno);
    }

    const pid_t child = ::fork();
    if (child < 0) {
        cannotStart(program, errno);
    }
    if (child == 0) {
        ::setsid();
        // The three standard descriptors, and nothing else of this process: every descriptor
        // above them (the database, the lock, a window's sockets) is closed on exec. The status
        // pipe is one of them and stays open until exec has worked.
        if (::dup2(devNull.get(), 0) < 0 || ::dup2(out.write.get(), 1) < 0 ||
            ::dup2(err.write.get(), 2) < 0 ||
            (handoffCopy.get() >= 0 && ::dup2(handoffCopy.get(), handoffDescriptor) < 0)) {
            reportAndExit(status.write.get(), errno);
        }
        closeOnExecFrom(handoffCopy.get() >= 0 ? handoffDescriptor + 1 : 3);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(path.c_str(), argv.data(), envp.data());
        reportAndExit(status.write.get(), errno);
    }
    pid_ = child;
    status.write.reset(-1);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(status.read.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof error) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        cannotStart(program, error);
    }
    out.write.reset(-1);
    err.write.reset(-1);
    handoffCopy.reset(-1);
    out_.reset(out.read.get() >= 0 ? ::fcntl(out.read.get(), F_DUPFD_CLOEXEC, 0) : -1);
    err_.reset(err.read.get() >= 0 ? ::fcntl(err.read.get(), F_DUPFD_CLOEXEC, 0) : -1);
    setNonBlocking(out_.get());
    setNonBlocking(err_.get());
    // Where the kernel has no pidfd, ended() is asked instead.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
}

MailerProcess::~MailerProcess() {
    // A mailer that still runs goes on by itself; one that has ended is reaped here.
    if (!reaped_ && pid_ > 0) {
        ::waitpid(pid_, nullptr, WNOHANG);
    }
}

void MailerProcess::take(std::string& sink, const char* data, std::size_t size, bool isErr) {
    if (sink.size() < maxMailerOutput) {
        sink.append(data, std::min(size, maxMailerOutput - sink.size()));
    }
    if (!isErr || !onErrorLine) {
        return;
    }
    partialLine_.append(data, size);
    for (std::size_t newline; (newline = partialLine_.find('\n')) != std::string::npos;) {
        std::string line = partialLine_.substr(0, newline);
        partialLine_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        onErrorLine(line);
    }
    if (partialLine_.size() > maxMailerOutput) {
        onErrorLine(partialLine_);
        partialLine_.clear();
    }
}

void MailerProcess::readFrom(int fd) {
    FileDescriptor& pipe = fd == out_.get() ? out_ : err_;
    if (fd < 0 || pipe.get() != fd) {
        return;
    }
    const bool isErr = &pipe == &err_;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            take(isErr ? end_.err : end_.out, buffer, static_cast<std::size_t>(n), isErr);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (isErr && !partialLine_.empty() && onErrorLine) {
                onErrorLine(partialLine_);
                partialLine_.clear();
            }
            pipe.reset(-1);
        }
        return;
    }
}

void MailerProcess::drain() {
    readFrom(out_.get());
    readFrom(err_.get());
    // A grandchild may keep the pipes open: what is not there now is not waited for.
    if (!partialLine_.empty() && onErrorLine) {
        onErrorLine(partialLine_);
        partialLine_.clear();
    }
    out_.reset(-1);
    err_.reset(-1);
    pidfd_.reset(-1);
}

bool MailerProcess::ended() {
    if (reaped_) {
        return true;
    }
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0 && errno == ECHILD) {
        // Reaped elsewhere: ended, and how is not known.
        reaped_ = true;
        end_.exited = false;
        drain();
        return true;
    }
    if (done != pid_) {
        return false;
    }
    reaped_ = true;
    end_.exited = WIFEXITED(status);
    end_.status = end_.exited ? WEXITSTATUS(status) : 0;
    end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    drain();
    return true;
}

bool MailerProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[3] = {
            {out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {pidfd_.get(), POLLIN, 0}};
        // Without a pidfd the end is looked for ten times a second.
        const int wait =
            static_cast<int>(std::min<long long>(left.count(), pidfd_.get() >= 0 ? 60000 : 100));
        if (::poll(fds, 3, wait) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                readFrom(fds[i].fd);
            }
        }
    }
    return true;
}

void MailerProcess::terminate(std::chrono::milliseconds grace) {
    if (ended()) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (!waitFor(grace)) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (!waitFor(std::chrono::seconds(1))) {
        }
    }
}

std::optional<MailerVerdict> verdictOf(const std::string& program, const MailerEnd& end) {
    if (end.succeeded()) {
        return std::nullopt;
    }
    MailerVerdict verdict;
    if (!end.exited && end.signal == 0) {
        verdict.line = "Der Mailer " + quoted(program) +
                       " ist beendet, aber wie, ist unbekannt: Ein anderer Prozess hat ihn "
                       "abgeholt";
    } else if (!end.exited) {
        verdict.line = "Der Mailer " + quoted(program) + " wurde durch das Signal " +
                       signalName(end.signal) + " beendet";
    } else if (end.status == exitTempFail) {
        verdict.line = "Der Mailer " + quoted(program) +
                       " meldet einen vorübergehenden Fehler (Exit-Status 75); der nächste "
                       "Lauf versucht es erneut";
        verdict.kind = FailureKind::temporary;
    } else {
        verdict.line = "Der Mailer " + quoted(program) + " meldet einen Fehler (Exit-Status " +
                       std::to_string(end.status) + ")";
        verdict.kind = failureKindOf(end.status);
    }
    std::string said = end.err;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
        said.pop_back();
    }
    verdict.box = said.empty() ? verdict.line : verdict.line + ":\n\n" + said;
    return verdict;
}

} // namespace wfb
