// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/files.h"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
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

// The mailer's outbox: a folder and three folders inside it, each holding ".eml" files named by
// fileName(), readable by any mail program:
// - the outbox folder itself: messages that were not to be sent (no "/sofort", no server); no
//   later run sends them;
// - "warteschlange": messages to be sent, stored whole before the server is spoken to, until the
//   server took them;
// - "gesendet": moved there once the server took it for every recipient, kept sentRecordDays;
// - "fehlgeschlagen": refused for good or given up, a ".grund" file with the reason beside it.
// A message moves from one folder to the next by a rename, so that at any moment it lies in
// exactly one of them. A message the server took that cannot be moved to "gesendet" is renamed in
// the queue to "<name>.gesendet", which no run sends, and moved on by a later run.
//
// Everything made here — folders, messages, reasons, temporary files — gets the access of the
// folder it is made in (makeFolders, giveFolderAccess): in a folder shared with a group, the next
// member's mailer sends and moves what this one stored; others never read any of it.
class Outbox {
public:
    enum class Folder { outbox, waiting, sent, failed };

    explicit Outbox(std::string directory) : directory_(std::move(directory)) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // The path of one of its folders.
    std::string folder(Folder which) const;

    // Stores a message in the folder (outbox or waiting) and returns the path of its file.
    // Folders are made as needed. The file is named by fileName() with the first counter from
    // this object's next one on that names no existing file: it never replaces another file. It is
    // written to a hidden temporary file, flushed to disk and then renamed, so it appears whole or
    // not at all. A failure throws, naming the folder and the reason.
    std::string store(Folder which, std::string_view message, std::time_t now);

    // Makes the queue folder and takes an exclusive lock on it (flock), which a second mailer
    // waits for: it is held until the object goes, or the process ends. Waits at most `wait`;
    // false when another mailer holds the lock that long. A failure throws, naming the folder.
    bool lock(std::chrono::milliseconds wait);

    // The messages waiting, oldest first (by modification time to the nanosecond, then name).
    // Hidden files (a message still being written), records of sent messages and anything but a
    // regular file (a symbolic link) are left out: only what the mailer stored itself is sent.
    std::vector<QueuedMessage> waiting() const;

    // Whether a queued message, once the server took it, can be recorded as sent: moved from the
    // queue into "gesendet" (made when missing). Tried with a hard link of the message under a
    // hidden name, which needs what the move needs — the folders writable, on one file system, a
    // free entry — and is removed at once. Throws a Failure naming the folder, its owner and mode,
    // the reason and what mends it.
    void checkRecordable(const std::string& path) const;

    // Where a message the server took lies now.
    struct SentRecord {
        std::string path;    // in "gesendet", renamed in the queue, or (neither) where it was
        std::string problem; // empty when it lies in "gesendet"; else why not, for stderr
    };
    // Moves a message to "gesendet"; the file's time becomes now, the time it was sent. When
    // that fails, the message is renamed in the queue to "<name>.gesendet", which no run sends.
    SentRecord markSent(const std::string& path, std::time_t now);

    // Where a message stored in the queue lies now, after another mailer may have taken it:
    // still waiting (outbox when nowhere at all), in "gesendet" (or recorded as sent in the
    // queue), or in "fehlgeschlagen"; and its path there.
    std::pair<Folder, std::string> whereabouts(const std::string& queuedPath) const;

    // Moves a message to "fehlgeschlagen", writes the reason beside it ("<name>.grund") and
    // returns the message's new path. Throws a Failure when it cannot be moved.
    std::string markFailed(const std::string& path, const std::string& reason);

    // What keeps this user, or the next member of the group, from storing, reading, sending and
    // moving the outbox's messages: each folder that is there (or, for a missing one, the folder
    // it would be made in) and each waiting message, with its owner, mode and what mends it. One
    // line each, "what" naming the folder or file; none when all is well. Changes nothing.
    struct AccessProblem {
        std::string what;
        std::string reason;
    };
    std::vector<AccessProblem> accessProblems() const;

    // Moves the records of sent messages that had to stay in the queue on to "gesendet",
    // removes the records there older than sentRecordDays, and temporary files a killed mailer
    // left behind (older than a few minutes). Failures are ignored: only records and leftovers are
    // at stake, and a record in the queue is never sent.
    void tidy(std::time_t now) const;

private:
    std::string directory_;
    unsigned next_ = 1;
    FileDescriptor lock_;
};

// The owner and mode of a folder or file of the outbox and what gives it the access it needs,
// for a message: "Der Ordner gehört anna:wiegenfestbote (Modus 2755); Abhilfe (als anna oder
// root): chmod 2770 „…“". Empty when nothing can be looked at there.
std::string accessAdvice(const std::string& folder);

// The name of a message file: local time, process id and counter, "20240205-073000-4711-1.eml".
std::string fileName(std::time_t now, unsigned counter);

} // namespace wfb::mailer
