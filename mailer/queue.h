#pragma once

#include "system/files.h"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace wfb::mailer {

// How long a sent message is kept in "gesendet" as a record.
constexpr int sentRecordDays = 30;

// A message waiting in the queue.
struct QueuedMessage {
    std::string path;
    std::time_t queuedAt = 0; // when it was stored: the file's modification time
    long nanoseconds = 0;     // and its fraction of a second, for the order of messages
};

// The envelope of a composed message: the sender and the recipients, read back from its From
// and To header fields as composeMessage() writes them.
struct Envelope {
    std::string sender;
    std::vector<std::string> recipients;
};

// Reads the envelope of a message; a message without a plain sender address or recipient throws
// a Failure.
Envelope envelopeOf(std::string_view message);

// The folders of the outbox a message to be sent passes through, each holding ".eml" files named
// like those of the outbox:
// - "warteschlange": stored whole before the server is spoken to, until the server took it;
// - "gesendet": moved there once the server took it for every recipient, kept sentRecordDays;
// - "fehlgeschlagen": refused for good or waiting too long, a ".grund" file with the reason
//   beside it.
// A message moves from one folder to the next by a rename, so that at any moment it lies in
// exactly one of them.
class Queue {
public:
    explicit Queue(const std::string& outboxDirectory);
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& directory() const { return waiting_; }
    const std::string& sentDirectory() const { return sent_; }
    const std::string& failedDirectory() const { return failed_; }

    // Makes the queue folder and takes an exclusive lock on it (flock), which a second mailer
    // waits for: it is held until the object goes, or the process ends. Waits at most `wait`;
    // false when another mailer holds the lock that long. A failure throws, naming the folder.
    bool lock(std::chrono::milliseconds wait);

    // The messages waiting, oldest first (by modification time to the nanosecond, then name).
    // Hidden files (a message still being written) and anything but a regular file (a symbolic
    // link) are left out: only what the mailer stored itself is sent.
    std::vector<QueuedMessage> waiting() const;

    // Moves a message to "gesendet" and returns its new path; the file's time becomes now, the
    // time it was sent. Throws a Failure naming both places when it cannot be moved.
    std::string markSent(const std::string& path, std::time_t now);

    // Moves a message to "fehlgeschlagen", writes the reason beside it ("<name>.grund") and
    // returns the message's new path. Throws a Failure when it cannot be moved.
    std::string markFailed(const std::string& path, const std::string& reason);

    // Removes the records in "gesendet" older than sentRecordDays, and temporary files a killed
    // mailer left in the queue folder (older than a few minutes). Failures are ignored: only
    // records and leftovers are at stake.
    void tidy(std::time_t now) const;

private:
    std::string waiting_;
    std::string sent_;
    std::string failed_;
    FileDescriptor lock_;
};

} // namespace wfb::mailer
