/*
 * Keeps outgoing messages in three folders under the outbox, waiting, sent and failed, and reads a
 * message's SMTP envelope back from its header. lock holds an exclusive flock on the waiting
 * folder, waiting() lists its .eml files oldest first, and markSent and markFailed move a message
 * on through moveInto, which retries under a new name when renameWithoutReplacing reports EEXIST
 * and then syncs both folders. tidy deletes old sent records and stale temporary files. envelopeOf
 * reads the From and To fields through headerValue and checks each address it takes.
 */
#include "queue.h"

#include "message.h"
#include "outbox.h"
#include "system/failure.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wfb::mailer {
namespace {

// The unfolded value of the first header field with that name; empty when there is none.
std::string headerValue(std::string_view message, std::string_view name) {
    // With no empty line, find gives npos and substr takes the whole message as the header.
    const auto headerEnd = message.find("\r\n\r\n");
    const std::string_view header = message.substr(0, headerEnd);
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find("\r\n", pos);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view line = header.substr(pos, end - pos);
        // After the last line, pos lies past the end, which ends both this loop and the
        // continuation loop.
        pos = end + 2;
        // A line matches only when the name is followed directly by a colon and agrees apart from
        // case: OR-ing 0x20 folds ASCII letters, so "from:" and "FROM:" both match "From".
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            !std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            continue;
        }
        // The value keeps the blanks after the colon; envelopeOf trims them or cuts the address
        // out of angle brackets.
        std::string value(line.substr(name.size() + 1));
        // Continuation lines start with a blank.
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) {
            auto next = header.find("\r\n", pos);
            if (next == std::string_view::npos) {
                next = header.size();
            }
            // Each continuation line is added with its leading blank but without its CR LF, which
            // unfolds the field.
            value += header.substr(pos, next - pos);
            pos = next + 2;
        }
        return value;
    }
    return {};
}

// An empty string or one of only spaces and tabs gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// The time of a file's last change, or of the link itself; 0 when it cannot be read.
std::time_t modified(const std::string& path) {
    struct stat info {};
    // An unreadable file gets time 0, which is older than any cutoff in tidy, so tidy tries to
    // remove it.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Moves the file into the folder under its own name, or with "-2", "-3", ... before ".eml"
// when that name is taken; returns the new path.
std::string moveInto(const std::string& path, const std::string& directory,
                     const std::string& folderMeaning) {
    // fail always throws; its string return type only lets the callers write return fail(...).
    const auto fail = [&](int error) -> std::string {
        throw Failure("Die Nachricht " + wfb::quoted(path) + " lässt sich nicht in den Ordner " +
                      wfb::quoted(directory) + " (" + folderMeaning +
                      ") verschieben: " + systemReason(error));
    };
    std::error_code error;
    // The folder is made on first use; a folder that already exists is no error.
    std::filesystem::create_directories(directory, error);
    if (error) {
        return fail(error.value());
    }
    const std::string name = baseName(path);
    // For "note.eml" the stem is "note", so the second try is "note-2.eml"; a name without ".eml"
    // still gets ".eml" on its retries.
    const std::string stem = name.ends_with(".eml") ? name.substr(0, name.size() - 4) : name;
    // Tries the plain name, then the suffixes -2 to -9999; when all of them are taken, the move
    // fails with EEXIST.
    for (unsigned attempt = 1; attempt < 10000; ++attempt) {
        const std::string target =
            directory + "/" + (attempt == 1 ? name : stem + "-" + std::to_string(attempt) + ".eml");
        const int e = renameWithoutReplacing(path, target);
        if (e == EEXIST) {
            continue;
        }
        if (e != 0) {
            return fail(e);
        }
        // Syncs both directories the rename touched, the target folder and the source's parent.
        syncFolder(directory);
        syncFolder(std::filesystem::path(path).parent_path().string());
        return target;
    }
    return fail(EEXIST);
}

} // namespace

Envelope envelopeOf(std::string_view message) {
    Envelope envelope;
    const std::string from = headerValue(message, "From");
    const auto open = from.rfind('<');
    const auto close = from.rfind('>');
    envelope.sender = open != std::string::npos && close != std::string::npos && open < close
                          ? from.substr(open + 1, close - open - 1)
                          : trimmed(from);
    checkAddress("Der Absender", envelope.sender);
    const std::string to = headerValue(message, "To");
    std::string_view rest = to;
    // To is split at each comma, and empty pieces, as from "a@x, ,b@y" or a trailing comma, are
    // skipped and not checked.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string address = trimmed(rest.substr(0, comma));
        // At the last piece comma is npos: substr(0, npos) took the rest, and the empty view ends
        // the loop.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (!address.empty()) {
            checkAddress("Der Empfänger", address);
            envelope.recipients.push_back(address);
        }
    }
    if (envelope.recipients.empty()) {
        throw Failure("Die Nachricht nennt keinen Empfänger (Kopfzeile To)");
    }
    return envelope;
}

// Only builds the three folder paths; the folders are made when lock or moveInto needs them.
Queue::Queue(const std::string& outboxDirectory)
    : waiting_(outboxDirectory + "/warteschlange"), sent_(outboxDirectory + "/gesendet"),
      failed_(outboxDirectory + "/fehlgeschlagen") {}

bool Queue::lock(std::chrono::milliseconds wait) {
    const auto fail = [&](const std::string& what, int error) -> bool {
        throw Failure("Die Warteschlange " + wfb::quoted(waiting_) +
                      " lässt sich nicht sperren: " + what + ": " + systemReason(error));
    };
    std::error_code error;
    std::filesystem::create_directories(waiting_, error);
    if (error) {
        return fail("Der Ordner lässt sich nicht anlegen", error.value());
    }
    // The flock is taken on a descriptor of the queue folder itself and lasts while lock_ keeps
    // that descriptor open.
    lock_.reset(::open(waiting_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock_.get() < 0) {
        return fail("Der Ordner lässt sich nicht öffnen", errno);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Tries without blocking every 50 ms until the deadline, so a wait of 0 still makes one try.
    // EWOULDBLOCK, meaning another holder, and EINTR are retried; any other error throws.
    while (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return fail("flock", errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Closes the descriptor, so a lock that was not won leaves nothing open.
            lock_.reset(-1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<QueuedMessage> Queue::waiting() const {
    std::vector<QueuedMessage> messages;
    std::error_code error;
    // A queue folder that does not exist yet gives an empty list; other read errors throw after
    // the loop.
    for (const auto& entry : std::filesystem::directory_iterator(waiting_, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        // symlink_status does not follow links, so a link named like a message is skipped even
        // when it points at a regular file.
        if (name.starts_with('.') || !name.ends_with(".eml") ||
            !std::filesystem::is_regular_file(entry.symlink_status(typeError))) {
            continue;
        }
        struct stat info {};
        // A file that goes between the listing and lstat is left out.
        if (::lstat(entry.path().c_str(), &info) == 0) {
            messages.push_back({entry.path().string(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec});
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        throw Failure("Die Warteschlange " + wfb::quoted(waiting_) +
                      " lässt sich nicht lesen: " + systemReason(error.value()));
    }
    // Ties on seconds go to the nanoseconds and then to the path, so two files stored in the same
    // nanosecond go in name order.
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        if (a.queuedAt != b.queuedAt) {
            return a.queuedAt < b.queuedAt;
        }
        return a.nanoseconds != b.nanoseconds ? a.nanoseconds < b.nanoseconds : a.path < b.path;
    });
    return messages;
}

std::string Queue::markSent(const std::string& path, std::time_t now) {
    const std::string target = moveInto(path, sent_, "gesendet");
    // Access and modification times both become now with no fraction, so tidy ages the record from
    // its sending, not from its queuing.
    const struct timespec times[2] = {{now, 0}, {now, 0}};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return target;
}

std::string Queue::markFailed(const std::string& path, const std::string& reason) {
    const std::string target = moveInto(path, failed_, "fehlgeschlagen");
    // The reason is a help for a person; the message is safe without it.
    const std::string reasonPath = target.substr(0, target.size() - 4) + ".grund";
    // If open or the write fails, the message still counts as moved and its new path is returned.
    FileDescriptor fd(
        ::open(reasonPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() >= 0 && writeAll(fd.get(), reason + "\n") == 0) {
        ::fsync(fd.get());
    }
    return target;
}

void Queue::tidy(std::time_t now) const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sent_, error)) {
        const std::string path = entry.path().string();
        std::error_code typeError;
        // A record is old when its time lies more than sentRecordDays × 86400 seconds before now:
        // with 30 days, 2,592,000 seconds.
        if (path.ends_with(".eml") &&
            std::filesystem::is_regular_file(entry.symlink_status(typeError)) &&
            modified(path) < now - std::time_t{sentRecordDays} * 86400) {
            ::unlink(path.c_str());
        }
    }
    // Whole seconds, to compare with the seconds that modified() reports.
    const auto stale = std::chrono::duration_cast<std::chrono::seconds>(staleTemporaryAge).count();
    for (const auto& entry : std::filesystem::directory_iterator(waiting_, error)) {
        const std::string path = entry.path().string();
        std::error_code typeError;
        // Only files with the mailer's temporary prefix are touched; that prefix starts with a
        // dot, so waiting() never lists them as messages.
        if (entry.path().filename().string().starts_with(".wiegenfestbote-mailer-") &&
            std::filesystem::is_regular_file(entry.symlink_status(typeError)) &&
            modified(path) < now - stale) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace wfb::mailer
