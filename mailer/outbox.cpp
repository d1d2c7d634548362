// SPDX-License-Identifier: GPL-3.0-or-later
#include "outbox.h"

#include "message.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wfb::mailer {
namespace {

// The unfolded value of the first header field with that name; empty when there is none.
std::string headerValue(std::string_view message, std::string_view name) {
    // When the message has no blank line, find gives npos and substr(0, npos) takes the whole
    // message as the header.
    const auto headerEnd = message.find("\r\n\r\n");
    const std::string_view header = message.substr(0, headerEnd);
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find("\r\n", pos);
        // A last header line without CRLF runs to the header's end; pos then becomes size() + 2,
        // which ends the loop.
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view line = header.substr(pos, end - pos);
        pos = end + 2;
        // A field matches only with a colon right after the name, compared with each byte ORed
        // with 0x20, so "from:" and "FROM:" both match "From". The size check keeps
        // line[name.size()] in range.
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            !std::equal(name.begin(), name.end(), line.begin(),
                        [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            continue;
        }
        // The value keeps the blank after the colon and any trailing blanks; envelopeOf trims
        // them.
        std::string value(line.substr(name.size() + 1));
        // Continuation lines start with a blank.
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) {
            auto next = header.find("\r\n", pos);
            if (next == std::string_view::npos) {
                next = header.size();
            }
            value += header.substr(pos, next - pos);
            pos = next + 2;
        }
        return value;
    }
    return {};
}

// Strips spaces and tabs at both ends: "  a@b \t" gives "a@b". Empty or all-blank text gives an
// empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Removes the temporary file unless it was renamed.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // The copy operations are deleted, so exactly one object unlinks a given path.
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }
    // Call once the rename has succeeded: the path is cleared and the destructor does nothing.
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Renames without replacing: 0, EEXIST when the name is taken, or another errno value.
int renameWithoutReplacing(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE, a taken target makes the call fail with EEXIST as one atomic step,
    // instead of being replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS means the flag itself is not supported there. Any other error is the
    // rename's own answer and is returned as it is.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without that kind of rename: a hard link cannot replace a file either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

// Flushes a folder's entries to disk, so that a rename in it survives a power cut.
void syncFolder(const std::string& directory) {
    // A folder that cannot be opened is not flushed, and no error is reported.
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

// Hidden names the mailer gives its own passing files: a message being written, a probe.
constexpr std::string_view ownTemporary = ".wiegenfestbote-mailer-";

// A message's name without ".eml", and the extension of the record of a message that was sent
// but could not be moved out of the queue.
constexpr std::string_view messageExtension = ".eml";
constexpr std::string_view sentInQueueExtension = ".gesendet";

// Strips at most one extension, the first that matches: "a.eml" and "a.gesendet" both give "a",
// while "a.grund" stays as it is.
std::string stemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    for (const auto extension : {messageExtension, sentInQueueExtension}) {
        if (name.ends_with(extension)) {
            name.resize(name.size() - extension.size());
            break;
        }
    }
    return name;
}

// The reason of a failure at a folder of the outbox, in words that say what lies there.
std::string reasonAt(const std::string& folder, int error) {
    struct stat info {};
    // ENOTDIR may concern any part of the path. The stat confirms that the folder path itself is
    // something other than a directory before the message says so.
    if (error == ENOTDIR && ::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        return "Dort liegt eine Datei, kein Ordner";
    }
    // EXDEV comes from a rename between two file systems.
    if (error == EXDEV) {
        return "Der Ordner liegt auf einem anderen Dateisystem als die Warteschlange";
    }
    std::string reason = systemReason(error);
    // Advice on owner and mode is added only for permission errors, where it can help.
    if (error == EACCES || error == EPERM) {
        if (const std::string advice = accessAdvice(folder); !advice.empty()) {
            reason += ". " + advice;
        }
    }
    return reason;
}

// Renames the file into the folder as "<stem><extension>", or with "-2", "-3", ... before the
// extension when that name is taken: the new path, or empty with the errno value in error.
std::string renameUnique(const std::string& path, const std::string& directory,
                         const std::string& stem, std::string_view extension, int& error) {
    // Attempt 1 uses the bare stem, and later attempts add the number: "a.eml", then "a-2.eml", up
    // to "a-9999.eml".
    for (unsigned attempt = 1; attempt < 10000; ++attempt) {
        std::string target = directory + "/" + stem;
        if (attempt > 1) {
            target += '-';
            target += std::to_string(attempt);
        }
        target += extension;
        // Only EEXIST tries the next name. Any other error stops at once and leaves its value in
        // error.
        error = renameWithoutReplacing(path, target);
        if (error == EEXIST) {
            continue;
        }
        if (error != 0) {
            return {};
        }
        // Both folders are flushed: the target gained an entry and the source lost one.
        syncFolder(directory);
        syncFolder(directoryOf(path));
        return target;
    }
    // All 9999 names are taken: reported as EEXIST.
    error = EEXIST;
    return {};
}

// Moves the message into the folder under its own name (see renameUnique) and returns the new
// path; throws a Failure naming both places.
std::string moveInto(const std::string& path, const std::string& directory,
                     const std::string& folderMeaning) {
    // makeFolders gives 0 or an errno value. Either that error or the rename's error ends up in
    // the Failure.
    int error = makeFolders(directory);
    std::string target;
    if (error == 0) {
        // The message keeps its stem; the name in the new folder may gain a "-N" suffix.
        target = renameUnique(path, directory, stemOf(path), messageExtension, error);
    }
    if (error != 0) {
        throw Failure("Die Nachricht " + quoted(path) + " lässt sich nicht in den Ordner " +
                      quoted(directory) + " (" + folderMeaning +
                      ") verschieben: " + reasonAt(directory, error));
    }
    return target;
}

// Sets the file's time to now, the moment it was recorded. Another member of the group may not
// set a time of its choosing on a file stored by someone else, only the system's now.
void touch(const std::string& path, std::time_t now) {
    // Access and modification time both become now, to whole seconds.
    const struct timespec times[2] = {{now, 0}, {now, 0}};
    // The fallback's result is not checked; the file keeps its old time if that call fails too.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    }
}

// The regular files in a folder whose names pass the test, with their status; none when the
// folder cannot be read.
template <typename Test>
std::vector<std::pair<std::string, struct stat>> filesIn(const std::string& directory, Test test) {
    std::vector<std::pair<std::string, struct stat>> files;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened gives an empty loop instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        struct stat info {};
        // lstat does not follow symbolic links, so a link to a regular file is left out.
        if (test(entry.path().filename().string()) && ::lstat(entry.path().c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            files.emplace_back(entry.path().string(), info);
        }
    }
    return files;
}

// A failed lookup, an unknown uid or a name too long for the 4096-byte buffer falls back to the
// number itself.
std::string nameOfUser(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    return ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
               ? std::string(found->pw_name)
               : std::to_string(uid);
}

// Same fallback as nameOfUser: the numeric gid when the group cannot be looked up.
std::string nameOfGroup(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    return ::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
               ? std::string(found->gr_name)
               : std::to_string(gid);
}

} // namespace

Envelope envelopeOf(std::string_view message) {
    Envelope envelope;
    const std::string from = headerValue(message, "From");
    // The last '<' and '>' are used: "Anna <a@x>" gives "a@x". Without a bracket pair in that
    // order, the whole value is trimmed and taken.
    const auto open = from.rfind('<');
    const auto close = from.rfind('>');
    envelope.sender = open != std::string::npos && close != std::string::npos && open < close
                          ? from.substr(open + 1, close - open - 1)
                          : trimmed(from);
    // The sender is checked before any recipient is read, so a bad From throws first.
    checkAddress("Der Absender", envelope.sender);
    const std::string to = headerValue(message, "To");
    std::string_view rest = to;
    // To is split at every comma, and each piece is trimmed and taken whole, without the
    // angle-bracket handling of From: "a@x, b@y,," gives "a@x" and "b@y". Empty pieces are
    // skipped.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string address = trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (!address.empty()) {
            checkAddress("Der Empfänger", address);
            envelope.recipients.push_back(address);
        }
    }
    // A To field that is missing, empty or made only of commas leaves no recipient.
    if (envelope.recipients.empty()) {
        throw Failure("Die Nachricht nennt keinen Empfänger (Kopfzeile To)");
    }
    return envelope;
}

std::string accessAdvice(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links. A path that cannot be looked at gives no advice, and callers
    // then add nothing.
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    const bool isFolder = S_ISDIR(info.st_mode);
    const std::string owner = nameOfUser(info.st_uid);
    char mode[16];
    // The four octal digits include the setuid, setgid and sticky bits: st_mode & 07777 of 02770
    // prints "2770".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    std::string advice = std::string(isFolder ? "Der Ordner" : "Die Datei") + " gehört " + owner +
                         ":" + nameOfGroup(info.st_gid) + " (Modus " + mode + "); Abhilfe";
    struct stat above {};
    const std::string parent = directoryOf(path);
    // The folder above counts as shared when its group may write in it. A bare name has no parent,
    // so "." is checked instead.
    const bool shared = ::stat(parent.empty() ? "." : parent.c_str(), &above) == 0 &&
                        (above.st_mode & S_IWGRP) != 0;
    if (!shared) {
        // A folder of one user: it must be that user's.
        const std::string chmod =
            std::string("chmod ") + (isFolder ? "700 " : "600 ") + quoted(path);
        // When this user owns the path, chmod alone mends it. Otherwise root must first hand it to
        // the effective user.
        if (info.st_uid == ::geteuid()) {
            return advice + ": " + chmod;
        }
        return advice + " (als root): chown " + nameOfUser(::geteuid()) + " " + quoted(path) +
               " und " + chmod;
    }
    // In a shared folder, a folder gets 2770, whose setgid bit makes new entries take the folder's
    // group, and a file gets 660. When root owns the path, only root is named as able to change
    // it.
    advice += " (als " + (info.st_uid == 0 ? owner : owner + " oder root") + "): chmod " +
              (isFolder ? "2770 " : "660 ") + quoted(path);
    // The group must also be the one of the folder above, or the other members gain nothing from
    // the mode.
    if (info.st_gid != above.st_gid) {
        advice += " und chgrp " + nameOfGroup(above.st_gid) + " " + quoted(path);
    }
    return advice;
}

std::string fileName(std::time_t now, unsigned counter) {
    std::tm local{};
    // If localtime_r fails, the zero stamp stays in the name.
    char stamp[32] = "00000000-000000";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    }
    // The process id and counter keep names apart between mailers and between calls in the same
    // second; store still retries when a name is taken.
    return std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter) +
           std::string(messageExtension);
}

// The outbox folder is directory_ itself. The return after the switch also covers any value
// outside the enum.
std::string Outbox::folder(Folder which) const {
    switch (which) {
    case Folder::outbox:
        break;
    case Folder::waiting:
        return directory_ + "/warteschlange";
    case Folder::sent:
        return directory_ + "/gesendet";
    case Folder::failed:
        return directory_ + "/fehlgeschlagen";
    }
    return directory_;
}

std::string Outbox::store(Folder which, std::string_view message, std::time_t now) {
    const std::string directory = folder(which);
    // fail always throws. Its string return type only lets each failure be written as a return
    // statement.
    const auto fail = [&](const std::string& what, int error) -> std::string {
        throw Failure("Die Nachricht kann nicht im Postausgang " + quoted(directory) +
                      " abgelegt werden: " + what + ": " + reasonAt(directory, error));
    };
    if (const int error = makeFolders(directory); error != 0) {
        return fail("Der Ordner lässt sich nicht anlegen", error);
    }

    // A hidden name, so that nobody takes the temporary file for a message.
    std::string pattern = directory + "/" + std::string(ownTemporary) + "XXXXXX";
    // mkostemp replaces the XXXXXX in pattern in place and creates the file exclusively, so
    // pattern holds the real path afterwards.
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return fail("Die Datei lässt sich nicht anlegen", errno);
    }
    // From here on, every throw removes the temporary file through the destructor.
    TemporaryFile temporary(pattern);
    if (const int e = giveFolderAccess(fd.get(), directory); e != 0) {
        return fail("Die Datei bekommt nicht die Rechte des Ordners", e);
    }
    if (const int e = writeAll(fd.get(), message); e != 0) {
        return fail("Die Datei lässt sich nicht schreiben", e);
    }
    // The data is flushed before the rename, so after a crash the message's name never points at a
    // partly written file.
    if (::fsync(fd.get()) != 0) {
        return fail("Die Datei lässt sich nicht auf die Platte schreiben", errno);
    }
    // The descriptor is closed here, not by the destructor, so that an error from close fails the
    // store.
    if (const int e = fd.close(); e != 0) {
        return fail("Die Datei lässt sich nicht schließen", e);
    }

    // next_ advances on every attempt, taken names included. If next_ is 1 and "...-1.eml" exists,
    // counter 2 is used and next_ ends at 3.
    for (unsigned attempt = 0; attempt < 10000; ++attempt) {
        const std::string path = directory + "/" + fileName(now, next_++);
        const int e = renameWithoutReplacing(temporary.path(), path);
        if (e == EEXIST) {
            continue;
        }
        if (e != 0) {
            return fail("Die Datei lässt sich nicht umbenennen in " + quoted(path), e);
        }
        temporary.release();
        // The new name is on disk only once the folder is.
        syncFolder(directory);
        return path;
    }
    // All 10000 attempts met a taken name.
    return fail("Es findet sich kein freier Dateiname", EEXIST);
}

bool Outbox::lock(std::chrono::milliseconds wait) {
    const std::string waiting = folder(Folder::waiting);
    const auto fail = [&](const std::string& what, int error) -> bool {
        throw Failure("Die Warteschlange " + quoted(waiting) +
                      " lässt sich nicht sperren: " + what + ": " + reasonAt(waiting, error));
    };
    if (const int error = makeFolders(waiting); error != 0) {
        return fail("Der Ordner lässt sich nicht anlegen", error);
    }
    // The lock is held on the queue folder's own descriptor, kept in lock_ for the object's life.
    lock_.reset(::open(waiting.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock_.get() < 0) {
        return fail("Der Ordner lässt sich nicht öffnen", errno);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The lock is tried without blocking and retried every 50 ms, and after EINTR. With a wait of
    // zero it is tried once.
    while (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return fail("flock", errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Resetting to -1 leaves the object holding no descriptor and no lock.
            lock_.reset(-1);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<QueuedMessage> Outbox::waiting() const {
    const std::string directory = folder(Folder::waiting);
    std::vector<QueuedMessage> messages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        // The leading-dot test drops the mailer's own temporary and probe files. The ".eml" test
        // drops ".gesendet" records.
        if (!name.starts_with('.') && name.ends_with(messageExtension) &&
            ::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            messages.push_back({entry.path().string(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec});
        }
    }
    // A missing queue folder is an empty queue, not a failure.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw Failure("Die Warteschlange " + quoted(directory) +
                      " lässt sich nicht lesen: " + reasonAt(directory, error.value()));
    }
    // Seconds first, then nanoseconds, then path, so messages stored with equal times still come
    // out in a fixed order.
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        if (a.queuedAt != b.queuedAt) {
            return a.queuedAt < b.queuedAt;
        }
        return a.nanoseconds != b.nanoseconds ? a.nanoseconds < b.nanoseconds : a.path < b.path;
    });
    return messages;
}

void Outbox::checkRecordable(const std::string& path) const {
    const std::string sent = folder(Folder::sent);
    const auto fail = [&](const std::string& where, int error) {
        throw Failure("Die Nachricht " + quoted(path) +
                      " wird nicht gesendet, denn sie ließe sich danach nicht als gesendet "
                      "ablegen: Der Ordner " +
                      quoted(where) + ": " + reasonAt(where, error) +
                      ". Sie bleibt in der Warteschlange, bis das behoben ist");
    };
    if (const int error = makeFolders(sent); error != 0) {
        fail(sent, error);
    }
    // Where the message is moved to, and where it is renamed when that fails after the send.
    for (const std::string& where : {sent, folder(Folder::waiting)}) {
        // The process id keeps the probes of concurrent mailers apart. The unlink first removes a
        // probe left by an earlier process that had the same id.
        const std::string probe =
            where + "/" + std::string(ownTemporary) + "probe-" + std::to_string(::getpid());
        ::unlink(probe.c_str());
        // A hard link needs what the later rename needs: a writable folder, the same file system
        // and a free entry. EXDEV or EACCES therefore reports the same problem the move would hit.
        if (::link(path.c_str(), probe.c_str()) == 0) {
            ::unlink(probe.c_str());
            continue;
        }
        const int error = errno;
        // EPERM, EOPNOTSUPP and EMLINK are refusals of linking itself, not of the folder, so only
        // they fall back to creating a file.
        if (error != EPERM && error != EOPNOTSUPP && error != EMLINK) {
            fail(where, error);
        }
        // A file system without hard links, or a file this user may not link: a new file tells
        // whether the folder takes one.
        FileDescriptor made(
            ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        // O_EXCL with O_NOFOLLOW makes the probe fail instead of writing through anything already
        // lying at its name.
        if (made.get() < 0) {
            fail(where, errno);
        }
        ::unlink(probe.c_str());
    }
}

Outbox::SentRecord Outbox::markSent(const std::string& path, std::time_t now) {
    SentRecord record;
    try {
        // moveInto throws a Failure. It is caught here so that a message the server took still
        // gets the fallback rename instead of staying a plain waiting message.
        record.path = moveInto(path, folder(Folder::sent), "gesendet");
        touch(record.path, now);
        return record;
    } catch (const Failure& failure) {
        // The problem starts with the failed move; the outcome of the fallback is appended below.
        record.problem = std::string(failure.what()) + ". Der Server hat sie angenommen";
    }
    // Renamed in the queue, where it was stored: no run sends it again.
    int error = 0;
    // In the queue the record becomes "<stem>.gesendet", or "<stem>-N.gesendet" when that name is
    // taken. waiting() skips such names.
    const std::string inQueue =
        renameUnique(path, folder(Folder::waiting), stemOf(path), sentInQueueExtension, error);
    // The fallback failed too: the message keeps its ".eml" name in the queue, so the next run
    // sends it again.
    if (error != 0) {
        record.path = path;
        record.problem += ", doch auch als " +
                          quoted(stemOf(path) + std::string(sentInQueueExtension)) +
                          " lässt sie sich nicht vermerken: " + systemReason(error) +
                          "; der nächste Lauf sendet sie noch einmal";
        return record;
    }
    // The rename keeps this time, so when tidy later moves the record to "gesendet", its age
    // counts from the send.
    touch(inQueue, now);
    record.path = inQueue;
    record.problem += "; sie liegt nun als " + quoted(inQueue) +
                      " in der Warteschlange, wird nicht noch einmal gesendet und von einem "
                      "späteren Lauf nach „gesendet“ verschoben";
    return record;
}

std::pair<Outbox::Folder, std::string> Outbox::whereabouts(const std::string& queuedPath) const {
    const auto lies = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    };
    const std::string name = fileNameOf(queuedPath);
    const std::string stem = stemOf(queuedPath);
    // Places are checked in this order, each under the message's own name or stem, and the first
    // that exists wins.
    const std::pair<Folder, std::string> places[] = {
        {Folder::waiting, queuedPath},
        {Folder::sent, folder(Folder::sent) + "/" + name},
        {Folder::sent, folder(Folder::waiting) + "/" + stem + std::string(sentInQueueExtension)},
        {Folder::failed, folder(Folder::failed) + "/" + name},
    };
    for (const auto& place : places) {
        if (lies(place.second)) {
            return place;
        }
    }
    // Found nowhere: outbox with an empty path.
    return {Folder::outbox, ""};
}

std::string Outbox::markFailed(const std::string& path, const std::string& reason) {
    // The ".grund" name uses the moved file's stem, so a "-N" suffix added by renameUnique carries
    // over to the reason file.
    const std::string target = moveInto(path, folder(Folder::failed), "fehlgeschlagen");
    // The reason is a help for a person; the message is safe without it.
    replaceWholeFile(directoryOf(target) + "/" + stemOf(target) + ".grund", reason + "\n");
    return target;
}

std::vector<Outbox::AccessProblem> Outbox::accessProblems() const {
    std::vector<AccessProblem> problems;
    // With advise false, no owner or mode advice is added; that is used where the path's own mode
    // is not the cause.
    const auto add = [&](const std::string& what, const std::string& path, std::string reason,
                         bool advise = true) {
        if (const std::string advice = advise ? accessAdvice(path) : ""; !advice.empty()) {
            reason += ". " + advice;
        }
        problems.push_back({what + " " + quoted(path), std::move(reason)});
    };
    // What the group of a shared folder must be able to do with what lies in it.
    const auto sharedAccess = [&](const std::string& what, const std::string& path,
                                  const struct stat& info, mode_t needed) {
        // Only a folder whose parent is group-writable counts as shared; outside one, the group is
        // not checked.
        struct stat above {};
        const std::string parent = directoryOf(path);
        if (::stat(parent.c_str(), &above) != 0 || (above.st_mode & S_IWGRP) == 0) {
            return;
        }
        // The needed group bits and a group equal to the parent's are both required. A folder of
        // mode 0750 in a shared folder lacks S_IWGRP and is reported.
        if ((info.st_mode & needed) != needed || info.st_gid != above.st_gid) {
            add(what, path,
                "Die anderen Mitglieder der Gruppe " + nameOfGroup(above.st_gid) +
                    (S_ISDIR(info.st_mode) ? " können darin nichts ablegen oder verschieben"
                                           : " können sie nicht lesen und senden"));
        }
    };
    // The outbox comes first, because it is the folder the other three are made in.
    for (const Folder which : {Folder::outbox, Folder::waiting, Folder::sent, Folder::failed}) {
        const std::string path = folder(which);
        struct stat info {};
        // A stat error other than ENOENT is reported as it is, without advice.
        if (::stat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                add("Ordner", path, reasonAt(path, errno), false);
                continue;
            }
            // Made by the first run that needs it: the folder above must take it.
            std::string existing = directoryOf(path);
            // Walks up to the first ancestor that exists, stopping when directoryOf gives an empty
            // string.
            while (!existing.empty() && ::stat(existing.c_str(), &info) != 0) {
                existing = directoryOf(existing);
            }
            // Not this folder's access is wrong, but where the outbox lies: no advice.
            if (!existing.empty() && ::access(existing.c_str(), W_OK | X_OK) != 0) {
                add("Ordner", existing,
                    "Darin lässt sich " + quoted(path) + " nicht anlegen: " + systemReason(errno),
                    false);
            }
            continue;
        }
        // Something other than a folder lies where a folder belongs.
        if (!S_ISDIR(info.st_mode)) {
            add("Ordner", path, reasonAt(path, ENOTDIR), false);
            continue;
        }
        // This user needs read, write and search on each folder, to list, store and move messages.
        if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
            add("Ordner", path, systemReason(errno));
            continue;
        }
        // The group needs all of S_IRWXG on a folder to list, store and move there.
        sharedAccess("Ordner", path, info, S_IRWXG);
        // A message leaves the queue by a rename, which stays on one file system.
        struct stat queue {};
        // Only "gesendet" and "fehlgeschlagen" receive messages from the queue by a rename, so
        // only they must share its device.
        if (which != Folder::outbox && which != Folder::waiting &&
            ::stat(folder(Folder::waiting).c_str(), &queue) == 0 && queue.st_dev != info.st_dev) {
            add("Ordner", path, reasonAt(path, EXDEV), false);
        }
    }
    // Both waiting messages and ".gesendet" records are checked, since a later run must still move
    // the records on.
    for (const auto& [path, info] : filesIn(folder(Folder::waiting), [](const std::string& name) {
             return !name.starts_with('.') &&
                    (name.ends_with(messageExtension) || name.ends_with(sentInQueueExtension));
         })) {
        if (::access(path.c_str(), R_OK) != 0) {
            add("Nachricht", path, "Sie kann nicht gelesen werden: " + systemReason(errno));
            continue;
        }
        // A message every user can read is reported, and its group check is skipped.
        if ((info.st_mode & S_IROTH) != 0) {
            add("Nachricht", path, "Alle Benutzer des Rechners können sie lesen");
            continue;
        }
        // The group needs read and write on each waiting message.
        sharedAccess("Nachricht", path, info, S_IRGRP | S_IWGRP);
    }
    return problems;
}

void Outbox::tidy(std::time_t now) const {
    const std::string waiting = folder(Folder::waiting);
    const std::string sent = folder(Folder::sent);
    // Records of sent messages that had to stay in the queue.
    for (const auto& [path, info] : filesIn(waiting, [](const std::string& name) {
             return !name.starts_with('.') && name.ends_with(sentInQueueExtension);
         })) {
        // Each record is tried on its own. Any failure is ignored and leaves the record in the
        // queue for a later run.
        int error = makeFolders(sent);
        if (error == 0) {
            // The record gets back its ".eml" extension in "gesendet", keeping the time markSent
            // gave it.
            renameUnique(path, sent, stemOf(path), messageExtension, error);
        }
    }
    for (const auto& [path, info] : filesIn(sent, [](const std::string& name) {
             return name.ends_with(messageExtension) && !name.starts_with('.');
         })) {
        // sentRecordDays of 30 gives 2,592,000 seconds; records with an older modification time
        // are removed.
        if (info.st_mtime < now - std::time_t{sentRecordDays} * 86400) {
            ::unlink(path.c_str());
        }
    }
    // staleTemporaryAge is turned into whole seconds to compare with st_mtime.
    const auto stale = std::chrono::duration_cast<std::chrono::seconds>(staleTemporaryAge).count();
    // These are the folders where store writes temporary files to the queue and checkRecordable
    // puts its probes.
    for (const std::string& directory : {waiting, sent}) {
        for (const auto& [path, info] : filesIn(directory, [](const std::string& name) {
                 return name.starts_with(ownTemporary);
             })) {
            // The age test keeps a temporary file that a running mailer has only just written.
            if (info.st_mtime < now - stale) {
                ::unlink(path.c_str());
            }
        }
    }
}

} // namespace wfb::mailer
