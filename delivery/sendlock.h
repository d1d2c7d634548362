// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/files.h"

#include <chrono>
#include <memory>
#include <string>

namespace wfb {

// How long a send waits for another send of the same installation before it gives up: longer
// than the other may take, its mailer included (see mailerTimeLimit, 30 minutes).
constexpr std::chrono::minutes sendLockWait{32};

// A time a send waited or let run, as its messages write it: whole minutes from two minutes on,
// seconds below.
std::string waitingTime(std::chrono::milliseconds time);

// The lock that serialises the sends of one installation: an exclusive flock on the list file's
// folder itself (opened read-only, so it works in a folder the user cannot write), held from
// writing the list file until its mailer has ended. Another process, or another send of this
// one, that asks for it meanwhile waits.
class SendLock {
public:
    // Takes the lock if it is free now; nothing when another send holds it. Throws a Failure
    // naming the folder when it cannot be opened.
    static std::unique_ptr<SendLock> tryTake(const std::string& folder);
    // Takes the lock, waiting for it at most the given time; then throws a Failure that says
    // another send is still running (a passing failure).
    static std::unique_ptr<SendLock> take(const std::string& folder,
                                          std::chrono::milliseconds limit = sendLockWait);

    // The failure of a wait that lasted too long.
    [[noreturn]] static void waitedTooLong(const std::string& folder,
                                           std::chrono::milliseconds waited);

    explicit SendLock(int fd) : fd_(fd) {}

private:
    FileDescriptor fd_;
};

} // namespace wfb
