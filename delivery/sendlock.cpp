// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/sendlock.h"

#include "system/failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace wfb {

std::unique_ptr<SendLock> SendLock::tryTake(const std::string& folder) {
    // An empty folder means the list file lies in the root, so the lock goes on "/"; waitedTooLong
    // names the folder the same way.
    const std::string path = folder.empty() ? "/" : folder;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw Failure("Der Ordner der Listendatei " + quoted(path) +
                      " kann nicht geöffnet werden: " + systemReason(errno));
    }
    int rc;
    // A signal can interrupt flock before it decides, so EINTR only repeats the try and never
    // counts as a held lock.
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK, the "not now" answer;
        // any other error is a real failure.
        if (errno == EWOULDBLOCK) {
            return nullptr;
        }
        throw Failure("Der Ordner der Listendatei " + quoted(path) +
                      " kann nicht gesperrt werden: " + systemReason(errno));
    }
    // release() hands the descriptor over, so the lock stays with the returned SendLock instead of
    // ending with this function.
    return std::make_unique<SendLock>(fd.release());
}

std::unique_ptr<SendLock> SendLock::take(const std::string& folder,
                                         std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (auto lock = tryTake(folder)) {
            return lock;
        }
        // The limit is checked only after a failed try, so a zero limit still gets one attempt;
        // with 50 ms pauses the wait may pass the limit by up to one pause.
        if (std::chrono::steady_clock::now() - start >= limit) {
            waitedTooLong(folder, limit);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string waitingTime(std::chrono::milliseconds time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    // 90 s gives "90 Sekunden", 150 s gives "2 Minuten" (the rest is dropped), and sendLockWait
    // gives "32 Minuten".
    return seconds >= 120 ? std::to_string(seconds / 60) + " Minuten"
                          : std::to_string(seconds) + " Sekunden";
}

void SendLock::waitedTooLong(const std::string& folder, std::chrono::milliseconds waited) {
    const std::string time = waitingTime(waited);
    throw Failure("Die Liste wurde nicht gesendet: Ein anderer Versand aus " +
                      quoted(folder.empty() ? "/" : folder) + " ist nach " + time +
                      " Warten noch nicht fertig",
                  FailureKind::temporary);
}

} // namespace wfb
