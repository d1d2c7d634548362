// SPDX-License-Identifier: GPL-3.0-or-later
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wfb::test {
namespace {

// Keeps each inherited entry whose name options does not mention, then appends options' set
// values; a nullopt value thus only drops the variable. Example: with PATH set and DISPLAY
// nullopt, both inherited entries are dropped and only the new PATH is added.
std::vector<std::string> environmentWith(const ProcessOptions& options) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (options.environment.find(name) == options.environment.end()) {
            result.push_back(entry);
        }
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

// The pointers refer into strings, so they stay valid only while strings lives and is not changed.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

int spawn(const std::vector<std::string>& argv, const ProcessOptions& options,
          posix_spawn_file_actions_t* actions) {
    // Copies, because posix_spawn takes non-const char* pointers.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(options);
    auto argp = pointers(args);
    auto envp = pointers(env);
    // A group of its own, so that whatever it starts in turn (a shell starts the program) ends
    // with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child's pid its group id, which lets kill(-pid) reach it and everything it
    // starts.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, and it does not search PATH,
    // so args[0] must be a path.
    const int rc =
        ::posix_spawn(&pid, args[0].c_str(), actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return pid;
}

// -1 for a process ended by a signal.
int statusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int out[2], err[2];
    // O_CLOEXEC keeps these ends out of any program started here; dup2 in the child gives fds 1
    // and 2 without the flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so a child reading input gets end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const int pid = spawn(argv, options, &actions);
    // The parent closes its write ends next, so the reads see end of file once the child and its
    // descendants have closed theirs.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the pipes not yet at end of file. The loop ends when both have closed, at the
    // deadline, or on a poll error other than EINTR.
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline, SIGKILL goes to the whole group; the output read so far stays in the
        // result.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        // After EINTR, the loop runs again with the time left recomputed.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, because a closed pipe may report only the hangup; read then
            // returns 0 and the descriptor is closed.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                // At most 4096 bytes per pipe per round; whatever remains makes poll report the
                // pipe again.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // Closes the pipes still open after a timeout or a poll error.
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    // The pipes may close before the end (a detached grandchild keeps none of them open).
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout always yields -1, whatever status the killed process left.
    result.exitStatus = result.timedOut ? -1 : statusOf(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const ProcessOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin is redirected; stdout and stderr are the test's own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_ = spawn(argv, options, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    kill();
}

std::optional<int> BackgroundProcess::wait(std::chrono::milliseconds timeout) {
    // After the process has been reaped, every later call returns nothing at once.
    if (ended_) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polls without blocking every 10 ms until the deadline.
        const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
        if (rc == pid_) {
            ended_ = true;
            return statusOf(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BackgroundProcess::kill() {
    // Kills the whole group and blocks until the child is reaped, so no zombie remains.
    if (!ended_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
}

} // namespace wfb::test
