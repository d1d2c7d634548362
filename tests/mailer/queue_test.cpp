// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer's queue, with the real program copied into a folder of its own and an aiosmtpd
// server on loopback: a message is stored before the server hears of it, waits while the server
// is away, goes out once, oldest first, and is never lost, not even when the mailer is killed.

#include "mailer/mailer.h"
#include "smtptest.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace wfb::test {
namespace {

namespace fs = std::filesystem;

std::string messageId(const std::string& data) {
    const auto at = data.find("\r\nMessage-ID: ");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + 14;
    return data.substr(start, data.find("\r\n", start) - start);
}

// The lines of a text, each without its line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Sets a file's time back by so many days, as if it had been stored then.
void age(const std::string& path, int days) {
    const std::time_t then = std::time(nullptr) - days * 86400 - 60;
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The group of the installation's users, and two of its members, as setpriv makes them.
constexpr gid_t group = 64000;
constexpr uid_t anna = 64001;
constexpr uid_t berta = 64002;

class MailerQueue : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(programDir);
        fs::copy_file(WFB_MAILER_PROGRAM, program);
    }

    void settings(const std::string& text) const {
        writeFile(programDir + "/wiegenfestbote-mailer.ini", text);
    }
    void server(int port, const std::string& more = "") const {
        settings("[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(port) +
                 "\nStartTLS=no\nTimeout=5\n" + more);
    }

    // The arguments of the main program for a list text of its own, so that the mails can be
    // told apart.
    std::vector<std::string> send(const std::string& text, bool now = true) const {
        const std::string list = dir / ("liste-" + text + ".txt");
        writeFile(list, text + "\r\n");
        std::vector<std::string> arguments = {program, "/s:Geburtstage", "/b:" + list,
                                              "/e:bote@example.com", "/to:geburtstage@example.com"};
        if (now) {
            arguments.push_back("/sofort");
        }
        return arguments;
    }
    std::vector<std::string> resend() const { return {program, "/nachsenden"}; }

    ProcessResult run(const std::vector<std::string>& argv) const { return runProcess(argv, dir); }

    // The list texts of the messages that arrived, in order.
    static std::vector<std::string> texts(const SmtpServer& smtp) {
        std::vector<std::string> result;
        for (const auto& message : smtp.received()) {
            const auto body = message.data.find("\r\n\r\n");
            result.push_back(
                message.data.substr(body + 4, message.data.find("\r\n", body + 4) - body - 4));
        }
        return result;
    }

    std::string outbox() const { return outboxDir; }
    std::string queue() const { return outbox() + "/warteschlange"; }
    std::string sent() const { return outbox() + "/gesendet"; }
    std::string failed() const { return outbox() + "/fehlgeschlagen"; }

    // The outbox in a folder shared by the group of the installation's users (2775, owned by
    // root), as the package lays it out; the mailer runs as one member or another (asMember).
    std::string shareWithGroup() {
        EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        EXPECT_EQ(::chmod(programDir.c_str(), 0755), 0);
        const std::string shared = dir / "gruppe";
        fs::create_directories(shared);
        EXPECT_EQ(::chown(shared.c_str(), 0, group), 0);
        EXPECT_EQ(::chmod(shared.c_str(), 02775), 0);
        outboxDir = shared + "/outbox";
        return "[Outbox]\nDir=" + outboxDir + "\n";
    }

    const TempDir dir;
    const std::string programDir = dir / "bote";
    const std::string program = programDir + "/wiegenfestbote-mailer";
    std::string outboxDir = programDir + "/outbox";
};

// The command run as a member of the group, with the usual umask 022.
std::vector<std::string> asMember(uid_t uid, const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"/usr/bin/setpriv",
                                        "--reuid=" + std::to_string(uid),
                                        "--regid=" + std::to_string(group),
                                        "--groups=" + std::to_string(group),
                                        "--",
                                        "/bin/sh",
                                        "-c",
                                        "umask 022; exec \"$@\"",
                                        "sh"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// The command with the descriptor through which the mailer tells the program that started it
// that the message is safe: here appended to a file, which holds what it said.
std::vector<std::string> withHandoff(const std::vector<std::string>& argv,
                                     const std::string& told) {
    std::vector<std::string> command = {
        "/bin/sh", "-c", "export WIEGENFESTBOTE_UEBERGABE_FD=3; exec \"$@\" 3>>\"$0\"", told};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// Everything below the folder that others than owner and group may read, write or enter.
std::vector<std::string> openToOthers(const std::string& folder) {
    std::vector<std::string> open;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && (info.st_mode & S_IRWXO) != 0) {
            open.push_back(entry.path().string());
        }
    }
    return open;
}

// A small file system of its own (tmpfs) mounted at a folder for as long as the object lives.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& options) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        EXPECT_TRUE(mounted_) << folder << ": " << std::strerror(errno);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Sets the times of every message in the folder back by a day, as if a day had passed.
void aDayPasses(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            const std::time_t then = info.st_mtime - 86400;
            const struct timespec times[2] = {{then, 0}, {then, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
        }
    }
}

// The contract with the main program: at status 0 and 75 exactly one line on stdout, a sentence
// for a person without the program's name; every failure a line of its own on stderr.
void expectOneLine(const ProcessResult& result, const std::string& start) {
    EXPECT_TRUE(result.out.starts_with(start)) << result.out;
    EXPECT_EQ(linesOf(result.out).size(), 1u) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n")) << result.out;
}

TEST_F(MailerQueue, WaitsWhileTheServerIsDownAndGoesOutOnceWhenItIsBack) {
    {
        const DeadPort down(false);
        server(down.port());
        ASSERT_EQ(run(send("erste")).status, 75);
        const auto result = run(send("zweite"));
        EXPECT_EQ(result.status, 75) << result.err;
        expectOneLine(result,
                      "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: ");
        EXPECT_NE(result.out.find("Der Server nimmt keine Verbindung an"), std::string::npos);
        ASSERT_EQ(linesOf(result.err).size(), 1u) << result.err;
        EXPECT_TRUE(result.err.starts_with("wiegenfestbote-mailer: ")) << result.err;
    }
    // The same second, so the order is the files' times to the nanosecond.
    const auto waiting = messageFiles(queue());
    ASSERT_EQ(waiting.size(), 2u);
    std::vector<std::string> waitingIds;
    for (const auto& file : waiting) {
        waitingIds.push_back(messageId(readFile(file)));
    }

    const SmtpServer smtp(dir);
    server(smtp.port());
    const auto result = run(send("dritte"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expectOneLine(result, "Gesendet an geburtstage@example.com um ");
    EXPECT_NE(result.out.find(", dazu 2 ältere Nachrichten aus der Warteschlange."),
              std::string::npos)
        << result.out;
    EXPECT_EQ(texts(smtp), (std::vector<std::string>{"erste", "zweite", "dritte"})) << smtp.log();
    for (std::size_t i = 0; i < 2 && i < smtp.received().size(); ++i) {
        const std::string id = messageId(smtp.received()[i].data);
        EXPECT_NE(std::find(waitingIds.begin(), waitingIds.end(), id), waitingIds.end())
            << "resent under its own Message-ID";
    }
    EXPECT_TRUE(messageFiles(queue()).empty());
    const auto records = messageFiles(sent());
    ASSERT_EQ(records.size(), 3u);
    // The records are the messages as they went out.
    std::vector<std::string> recorded;
    for (const auto& record : records) {
        recorded.push_back(messageId(readFile(record)));
    }
    for (const auto& message : smtp.received()) {
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), messageId(message.data)),
                  recorded.end());
    }

    // Nothing waits any more: a third run sends nothing twice.
    const auto again = run(resend());
    EXPECT_EQ(again.status, 0) << again.err;
    expectOneLine(again, "Die Warteschlange ist leer");
    EXPECT_EQ(smtp.received().size(), 3u);
}

TEST_F(MailerQueue, ADeadServerCostsOneTimeoutPerRun) {
    {
        const DeadPort closed(false);
        server(closed.port());
        for (const char* text : {"eins", "zwei", "drei"}) {
            EXPECT_EQ(run(send(text)).status, 75);
        }
    }
    ASSERT_EQ(messageFiles(queue()).size(), 3u);
    const DeadPort silent(true);
    settings("[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(silent.port()) +
             "\nStartTLS=no\nTimeout=2\n");
    const auto started = std::chrono::steady_clock::now();
    const auto result = run(send("vier"));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 75) << result.err;
    EXPECT_NE(result.out.find("nicht binnen 2 Sekunden geantwortet"), std::string::npos)
        << result.out;
    EXPECT_LT(took, std::chrono::seconds(6)) << "one timeout per message instead of one per run";
    EXPECT_EQ(messageFiles(queue()).size(), 4u);
    ASSERT_EQ(linesOf(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("mit 3 weiteren aus der Warteschlange"), std::string::npos)
        << result.err;
}

TEST_F(MailerQueue, AMailerKilledWhileTheServerHoldsTheDataLeavesTheMessageQueued) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove_all(outbox());
        std::string id;
        {
            const SmtpServer slow(dir, {"--hold-data", "60", "--data-reply", "451 4.3.0 Zu spaet"});
            server(slow.port());
            BackgroundProcess mailer(send("gehalten"), dir);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!slow.holdingData() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(slow.holdingData()) << slow.log();
            mailer.signal(signal);
            const auto result = mailer.wait();
            EXPECT_EQ(result.status, -1) << "ended by the signal";
            const auto waiting = messageFiles(queue());
            ASSERT_EQ(waiting.size(), 1u);
            id = messageId(readFile(waiting[0]));
            EXPECT_TRUE(messageFiles(sent()).empty());
        }
        const SmtpServer smtp(dir);
        server(smtp.port());
        const auto result = run(resend());
        EXPECT_EQ(result.status, 0) << result.err;
        expectOneLine(result, "Aus der Warteschlange gesendet: 1 Nachricht um ");
        ASSERT_EQ(texts(smtp), std::vector<std::string>{"gehalten"}) << smtp.log();
        EXPECT_EQ(messageId(smtp.received()[0].data), id);
        EXPECT_TRUE(messageFiles(queue()).empty());
        EXPECT_EQ(messageFiles(sent()).size(), 1u);
        // No temporary file stays in the queue folder either.
        for (const auto& entry : fs::directory_iterator(queue())) {
            ADD_FAILURE() << entry.path();
        }
    }
}

TEST_F(MailerQueue, AMessageRefusedForGoodIsNotTriedAgain) {
    const SmtpServer smtp(dir, {"--refuse", "niemand@example.com"});
    server(smtp.port());
    auto refused = send("abgelehnt");
    refused[4] = "/to:niemand@example.com";
    const auto first = run(refused);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "");
    const auto given = messageFiles(failed());
    ASSERT_EQ(given.size(), 1u);
    const std::string reason = readFile(given[0].substr(0, given[0].size() - 4) + ".grund");
    EXPECT_NE(reason.find("Der Server hat einen Empfänger abgelehnt"), std::string::npos) << reason;
    EXPECT_NE(reason.find("RCPT failed: 550"), std::string::npos) << reason;

    const auto second = run(send("angenommen"));
    EXPECT_EQ(second.status, 0) << second.err;
    expectOneLine(second, "Gesendet an geburtstage@example.com um ");
    EXPECT_EQ(second.out.find("dazu"), std::string::npos) << second.out;
    EXPECT_EQ(texts(smtp), std::vector<std::string>{"angenommen"});
    EXPECT_EQ(messageFiles(failed()).size(), 1u);
    EXPECT_TRUE(messageFiles(queue()).empty());
}

// A message is given up for its age only once a try of this run failed too: after a weekend
// with the server down, Friday's list goes out on Monday.
TEST_F(MailerQueue, AMessageWaitingLongerThanTheDaysSetIsGivenUpOnlyAfterAFailedTry) {
    struct Case {
        const char* setting; // [Outbox] Tage
        int days;            // how long the message has waited
        bool serverUp;
        const char* fate; // "sent", "waits" or "given up"
    };
    const Case cases[] = {
        {"", 2, true, "sent"},
        {"", 4, true, "sent"},
        {"Tage=1\n", 30, true, "sent"},
        {"", 2, false, "waits"},
        {"Tage=5\n", 4, false, "waits"},
        {"", 4, false, "given up"},
        {"Tage=1\n", 2, false, "given up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + std::to_string(c.days) + " days, server " +
                     (c.serverUp ? "up" : "down"));
        fs::remove_all(outbox());
        {
            const DeadPort down(false);
            server(down.port());
            ASSERT_EQ(run(send("alt")).status, 75);
        }
        const auto waiting = messageFiles(queue());
        ASSERT_EQ(waiting.size(), 1u);
        age(waiting[0], c.days);

        const SmtpServer smtp(dir);
        const DeadPort down(false);
        server(c.serverUp ? smtp.port() : down.port(), std::string("[Outbox]\n") + c.setting);
        const auto result = run(send("neu"));
        if (c.fate == std::string("sent")) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(texts(smtp), (std::vector<std::string>{"alt", "neu"}));
            EXPECT_EQ(messageFiles(sent()).size(), 2u);
            EXPECT_TRUE(messageFiles(queue()).empty());
            continue;
        }
        EXPECT_TRUE(texts(smtp).empty());
        if (c.fate == std::string("waits")) {
            EXPECT_EQ(result.status, 75) << result.err;
            EXPECT_EQ(messageFiles(queue()).size(), 2u);
            EXPECT_TRUE(messageFiles(failed()).empty());
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(messageFiles(queue()).size(), 1u) << "the new message waits";
        const auto given = messageFiles(failed());
        ASSERT_EQ(given.size(), 1u);
        EXPECT_EQ(fs::path(given[0]).filename(), fs::path(waiting[0]).filename());
        const std::string reason = readFile(given[0].substr(0, given[0].size() - 4) + ".grund");
        EXPECT_NE(reason.find("lag länger als"), std::string::npos) << reason;
        EXPECT_NE(reason.find("Der Server nimmt keine Verbindung an"), std::string::npos) << reason;
        const auto lines = linesOf(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        EXPECT_NE(lines[1].find("„" + given[0] + "“"), std::string::npos) << result.err;
    }
}

TEST_F(MailerQueue, MessagesPutInTheOutboxAreNeverSentLater) {
    // The demo: no settings at all; then a run without /sofort.
    EXPECT_EQ(run(send("demo")).status, 0);
    const SmtpServer smtp(dir);
    server(smtp.port());
    const auto notNow = run(send("ohne-sofort", false));
    EXPECT_EQ(notNow.status, 0) << notNow.err;
    expectOneLine(notNow, "In den Postausgang gelegt: „");
    const auto kept = messageFiles(outbox());
    ASSERT_EQ(kept.size(), 2u);

    const auto result = run(send("heute"));
    EXPECT_EQ(result.status, 0) << result.err;
    const auto nothing = run(resend());
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(texts(smtp), std::vector<std::string>{"heute"});
    EXPECT_EQ(messageFiles(outbox()), kept);
}

TEST_F(MailerQueue, TwoMailersAtOnceSendEachQueuedMessageOnce) {
    {
        const DeadPort down(false);
        server(down.port());
        for (const char* text : {"a", "b", "c"}) {
            ASSERT_EQ(run(send(text)).status, 75);
        }
    }
    // Slow enough that both mailers run while the queue is being sent.
    const SmtpServer smtp(dir, {"--hold-data", "0.3"});
    server(smtp.port());
    std::optional<BackgroundProcess> one, two;
    one.emplace(resend(), dir);
    two.emplace(send("d"), dir);
    const auto first = one->wait();
    const auto second = two->wait();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    auto arrived = texts(smtp);
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"a", "b", "c", "d"})) << smtp.log();
    EXPECT_TRUE(messageFiles(queue()).empty());
    EXPECT_EQ(messageFiles(sent()).size(), 4u);
}

// A queue that cannot store the new message does not stop the morning mail while the server is
// up: it goes out directly, once, and the run fails loudly about the queue.
TEST_F(MailerQueue, AMessageTheQueueCannotStoreIsSentDirectly) {
    const SmtpServer smtp(dir);
    server(smtp.port());
    // A file where the queue folder belongs.
    fs::create_directories(outbox());
    writeFile(queue(), "kein Ordner");
    const auto result = run(send("ungespeichert"));
    EXPECT_EQ(result.status, 1);
    expectOneLine(result, "Gesendet an geburtstage@example.com um ");
    const auto lines = linesOf(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_NE(lines[0].find("„" + queue() + "“"), std::string::npos) << result.err;
    EXPECT_NE(lines[0].find("Dort liegt eine Datei, kein Ordner"), std::string::npos) << result.err;
    EXPECT_NE(lines[0].find("direkt gesendet"), std::string::npos) << result.err;
    EXPECT_EQ(texts(smtp), std::vector<std::string>{"ungespeichert"});
}

// The lock on the queue folder, as another mailer holds it.
class HeldLock {
public:
    explicit HeldLock(const std::string& folder) {
        fs::create_directories(folder);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { ::close(fd_); }

private:
    int fd_ = -1;
};

TEST_F(MailerQueue, TheMessageIsStoredBeforeWaitingForAnotherMailer) {
    const SmtpServer smtp(dir);
    settings("[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(smtp.port()) +
             "\nStartTLS=no\nTimeout=1\n");
    {
        // The other mailer holds the queue longer than this one waits (twice Timeout).
        const HeldLock other(queue());
        const auto result = run(send("gewartet"));
        EXPECT_EQ(result.status, 75) << result.err;
        expectOneLine(result, "Nicht gesendet, liegt in der Warteschlange für den nächsten "
                              "Versuch: Ein anderer Mailer sendet gerade");
        EXPECT_EQ(messageFiles(queue()).size(), 1u);
    }
    fs::remove_all(queue());
    {
        // The other mailer sends the new message while this one waits, then lets go.
        std::optional<HeldLock> other(std::in_place, queue());
        BackgroundProcess mailer(send("vom-anderen"), dir);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (messageFiles(queue()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto stored = messageFiles(queue());
        ASSERT_EQ(stored.size(), 1u) << "not stored before the lock";
        fs::create_directories(sent());
        fs::rename(stored[0], sent() + "/" + fs::path(stored[0]).filename().string());
        other.reset();
        const auto result = mailer.wait();
        EXPECT_EQ(result.status, 0) << result.err;
        expectOneLine(result, "Gesendet an geburtstage@example.com um ");
        EXPECT_TRUE(smtp.received().empty()) << "sent a second time";
    }
}

// The exit statuses and what goes to stdout and stderr with each.
TEST_F(MailerQueue, ExitStatusesAndOutput) {
    const SmtpServer smtp(dir, {"--refuse", "niemand@example.com"});
    const DeadPort down(false);
    const std::string up = "[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(smtp.port()) +
                           "\nStartTLS=no\nTimeout=5\n";
    const std::string away = "[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(down.port()) +
                             "\nStartTLS=no\nTimeout=5\n";
    const std::string bad =
        "[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(smtp.port()) + "\nTimeout=nie\n";
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> arguments;
        int status;
        const char* out; // the start of the one stdout line; nullptr: no line
        std::size_t errLines;
    };
    auto refused = send("abgelehnt");
    refused[4] = "/to:niemand@example.com";
    const Case cases[] = {
        {"outbox, no server", "", send("x"), 0, "In den Postausgang gelegt: „", 0},
        {"outbox, no /sofort", up, send("x", false), 0, "In den Postausgang gelegt: „", 0},
        {"sent", up, send("x"), 0, "Gesendet an geburtstage@example.com um ", 0},
        {"server down", away, send("x"), 75,
         "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: ", 1},
        {"/nachsenden, server down", away, resend(), 75,
         "Nichts gesendet; 1 Nachricht liegt weiter in der Warteschlange für den nächsten "
         "Versuch: ",
         1},
        {"queue left over, sent on", up, resend(), 0, "Aus der Warteschlange gesendet: 1 ", 0},
        {"queue empty", up, resend(), 0, "Die Warteschlange ist leer", 0},
        {"queue empty, no server", "", resend(), 0, "Die Warteschlange ist leer", 0},
        {"refused for good", up, refused, 1, nullptr, 1},
        {"bad argument", up, {program, "/sofort"}, 64, nullptr, 1},
        {"body file missing",
         up,
         {program, "/b:" + dir / "fehlt", "/e:a@b.de", "/to:c@d.de"},
         66,
         nullptr,
         1},
        {"bad setting", bad, send("y"), 78, nullptr, 1},
        {"bad setting, /nachsenden", bad, resend(), 78, nullptr, 1},
        {"no server for the queue", "", resend(), 78, nullptr, 1},
        {"queue sent once the setting is mended", up, resend(), 0,
         "Aus der Warteschlange gesendet: 1 ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.settings);
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (c.out) {
            expectOneLine(result, c.out);
        } else {
            EXPECT_EQ(result.out, "");
        }
        const auto errLines = linesOf(result.err);
        EXPECT_EQ(errLines.size(), c.errLines) << result.err;
        for (const auto& line : errLines) {
            EXPECT_TRUE(line.starts_with("wiegenfestbote-mailer: ")) << line;
        }
    }
}

// Two members of the group share one outbox: what the first queues while the server is down, the
// second's run sends, each message once; nothing the mailer makes is open to others; /pruefen as
// the second catches what an older mailer of the first left closed to the group.
TEST_F(MailerQueue, TwoMembersOfTheGroupShareOneOutbox) {
    const std::string outboxSetting = shareWithGroup();
    {
        const DeadPort down(false);
        server(down.port(), outboxSetting);
        const auto first = run(asMember(anna, send("von-anna")));
        EXPECT_EQ(first.status, 75) << first.err;
    }
    const auto waiting = messageFiles(queue());
    ASSERT_EQ(waiting.size(), 1u);
    for (const auto& [path, mode] : std::vector<std::pair<std::string, unsigned>>{
             {outbox(), 02770}, {queue(), 02770}, {waiting[0], 0660}}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
        EXPECT_EQ(info.st_gid, group) << path;
    }

    const SmtpServer smtp(dir);
    server(smtp.port(), outboxSetting);
    const auto second = run(asMember(berta, send("von-berta")));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(texts(smtp), (std::vector<std::string>{"von-anna", "von-berta"})) << smtp.log();
    EXPECT_EQ(messageFiles(sent()).size(), 2u);
    const auto again = run(asMember(anna, resend()));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(smtp.received().size(), 2u) << "sent twice";
    EXPECT_EQ(openToOthers(outbox()), std::vector<std::string>{});

    // What an older mailer of anna's made with umask 022: a folder closed to the group, and a
    // queued message for her alone.
    fs::create_directories(failed());
    ASSERT_EQ(::chown(failed().c_str(), anna, group), 0);
    ASSERT_EQ(::chmod(failed().c_str(), 02755), 0);
    const std::string hers = queue() + "/20240205-073000-4711-1.eml";
    writeFile(hers, readFile(smtp.received()[0].path));
    ASSERT_EQ(::chown(hers.c_str(), anna, group), 0);
    ASSERT_EQ(::chmod(hers.c_str(), 0600), 0);
    const auto check = run(asMember(berta, {program, "/pruefen"}));
    EXPECT_EQ(check.status, 1) << check.out;
    const auto lines = linesOf(check.out);
    const auto lineOf = [&](const std::string& start) {
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(start);
        });
        return found == lines.end() ? std::string() : *found;
    };
    const std::string folderLine = lineOf("Postausgang: Ordner „" + failed() + "“: ");
    EXPECT_NE(folderLine.find("gehört 64001:64000 (Modus 2755)"), std::string::npos) << check.out;
    EXPECT_NE(folderLine.find("chmod 2770 „" + failed() + "“"), std::string::npos) << check.out;
    const std::string messageLine = lineOf("Postausgang: Nachricht „" + hers + "“: ");
    EXPECT_NE(messageLine.find("Zugriff verweigert"), std::string::npos) << check.out;
    EXPECT_NE(messageLine.find("chmod 660 „" + hers + "“"), std::string::npos) << check.out;
    EXPECT_EQ(lineOf("Postausgang „"), "") << check.out;
    // A run as berta keeps that message and says the same.
    const auto kept = run(asMember(berta, resend()));
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_NE(kept.err.find("chmod 660 „" + hers + "“"), std::string::npos) << kept.err;
    EXPECT_EQ(smtp.received().size(), 2u);
    // Mended as told, the check holds.
    ASSERT_EQ(::chmod(failed().c_str(), 02770), 0);
    ASSERT_EQ(::chmod(hers.c_str(), 0660), 0);
    const auto mended = run(asMember(berta, {program, "/pruefen"}));
    EXPECT_EQ(mended.status, 0) << mended.out;
    const auto sentOn = run(asMember(berta, resend()));
    EXPECT_EQ(sentOn.status, 0) << sentOn.err;
    EXPECT_EQ(smtp.received().size(), 3u);
    EXPECT_EQ(openToOthers(outbox()), std::vector<std::string>{});
}

// The program that started the mailer is told once the new message is safe — stored in the queue
// or accepted by the server — and never when it is neither.
TEST_F(MailerQueue, TellsTheProgramOnceTheMessageIsSafe) {
    const SmtpServer smtp(dir);
    const DeadPort down(false);
    struct Case {
        const char* name;
        bool serverUp;
        std::string more;  // further settings
        bool queueIsAFile; // the queue cannot store the new message
        int status;
        bool told;
        std::size_t arrived; // of this case's message
    };
    const Case cases[] = {
        {"sent", true, "", false, 0, true, 1},
        {"server down: queued", false, "", false, 75, true, 0},
        {"a setting to mend: queued", true, "[Outbox]\nTage=0\n", false, 78, true, 0},
        {"queue broken, server up: sent directly", true, "", true, 1, true, 1},
        {"queue broken, server down: neither", false, "", true, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(outbox());
        if (c.queueIsAFile) {
            fs::create_directories(outbox());
            writeFile(queue(), "kein Ordner");
        }
        server(c.serverUp ? smtp.port() : down.port(), c.more);
        const std::string told = dir / (std::string("told-") + c.name);
        const std::size_t before = smtp.received().size();
        const auto result = run(withHandoff(send("sicher"), told));
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(fs::exists(told) ? readFile(told) : "", c.told ? "taken\n" : "");
        EXPECT_EQ(smtp.received().size() - before, c.arrived);
    }
}

// An older message refused for good while the new one goes out: the new one arrives once, the
// program is told it is safe, and the run still fails for the one refused.
TEST_F(MailerQueue, AnOlderMessageRefusedForGoodDoesNotHoldUpTheNewOne) {
    // Queued by one member of the group, refused in the run of another.
    const std::string outboxSetting = shareWithGroup();
    auto refused = send("abgelehnt");
    refused[4] = "/to:niemand@example.com";
    {
        const DeadPort down(false);
        server(down.port(), outboxSetting);
        ASSERT_EQ(run(asMember(anna, refused)).status, 75);
    }
    const SmtpServer smtp(dir, {"--refuse", "niemand@example.com"});
    server(smtp.port(), outboxSetting);
    const std::string told = dir / "told";
    const auto result = run(withHandoff(asMember(berta, send("heute")), told));
    EXPECT_EQ(result.status, 1) << result.err;
    expectOneLine(result, "Gesendet an geburtstage@example.com um ");
    EXPECT_EQ(readFile(told), "taken\n");
    EXPECT_EQ(texts(smtp), std::vector<std::string>{"heute"});
    EXPECT_EQ(messageFiles(failed()).size(), 1u);
    ASSERT_EQ(linesOf(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("550"), std::string::npos) << result.err;
    // The refused message and its reason are the group's, and nobody else's.
    for (const auto& entry : fs::directory_iterator(failed())) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0660u) << entry.path();
        EXPECT_EQ(info.st_gid, group) << entry.path();
    }
    EXPECT_EQ(openToOthers(outbox()), std::vector<std::string>{});
    // The next run sends nothing again.
    const auto next = run(asMember(anna, resend()));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(smtp.received().size(), 1u);
}

// A "gesendet" folder that cannot take the record: nothing is sent, however many runs over
// however many days, and the runs fail naming the folder; mended, every message arrives once.
TEST_F(MailerQueue, NothingIsSentTwiceWhenTheSentFolderCannotTakeTheRecord) {
    struct Case {
        const char* name;
        const char* reason; // in the failure
        std::function<void(const std::string&)> breakIt;
        std::function<void(const std::string&)> mendIt;
    };
    std::optional<SmallFileSystem> elsewhere;
    const Case cases[] = {
        {"a file", "Dort liegt eine Datei, kein Ordner",
         [](const std::string& sent) { writeFile(sent, "kein Ordner"); },
         [](const std::string& sent) { fs::remove(sent); }},
        {"not writable for the member", "Zugriff verweigert",
         [](const std::string& sent) {
             fs::create_directories(sent);
             ASSERT_EQ(::chmod(sent.c_str(), 0755), 0);
         },
         [](const std::string& sent) {
             ASSERT_EQ(::chown(sent.c_str(), 0, group), 0);
             ASSERT_EQ(::chmod(sent.c_str(), 02770), 0);
         }},
        {"on another file system", "anderen Dateisystem",
         [&](const std::string& sent) { elsewhere.emplace(sent, "size=1m,mode=2770,gid=64000"); },
         [&](const std::string& sent) {
             elsewhere.reset();
             ASSERT_EQ(::chmod(sent.c_str(), 02770), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "gruppe");
        const std::string outboxSetting = shareWithGroup();
        const SmtpServer smtp(dir);
        server(smtp.port(), outboxSetting);
        fs::create_directories(queue());
        ASSERT_EQ(::chown(outbox().c_str(), 0, group), 0);
        ASSERT_EQ(::chown(queue().c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(outbox().c_str(), 02770), 0);
        ASSERT_EQ(::chmod(queue().c_str(), 02770), 0);
        c.breakIt(sent());
        // Three days: the morning's run and two hourly runs of the retry timer each.
        for (int day = 1; day <= 3; ++day) {
            const auto morning = run(asMember(anna, send("tag" + std::to_string(day))));
            EXPECT_EQ(morning.status, 1) << morning.err;
            EXPECT_NE(morning.err.find("„" + sent() + "“"), std::string::npos) << morning.err;
            EXPECT_NE(morning.err.find(c.reason), std::string::npos) << morning.err;
            for (int hour = 0; hour < 2; ++hour) {
                EXPECT_EQ(run(asMember(berta, resend())).status, 1);
            }
            EXPECT_EQ(smtp.received().size(), 0u) << "sent without a record";
            aDayPasses(queue());
        }
        EXPECT_EQ(messageFiles(queue()).size(), 3u);
        c.mendIt(sent());
        const auto mended = run(asMember(berta, resend()));
        EXPECT_EQ(mended.status, 0) << mended.err;
        EXPECT_EQ(texts(smtp), (std::vector<std::string>{"tag1", "tag2", "tag3"}));
        EXPECT_EQ(run(asMember(anna, resend())).status, 0);
        EXPECT_EQ(smtp.received().size(), 3u);
        EXPECT_TRUE(messageFiles(queue()).empty());
    }
}

// The record fails only after the server took the message: it is renamed in the queue, no later
// run sends it again, and once the folder is mended the record moves on.
TEST_F(MailerQueue, AMessageWhoseRecordFailsAfterTheSendIsNeverSentAgain) {
    const std::string release = dir / "release";
    const SmtpServer smtp(dir, {"--hold-data", "300", "--release", release});
    server(smtp.port());
    BackgroundProcess mailer(send("einmal"), dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!smtp.holdingData() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(smtp.holdingData()) << smtp.log();
    // While the server holds the data, "gesendet" turns into a file.
    fs::remove_all(sent());
    writeFile(sent(), "kein Ordner");
    writeFile(release, "");
    const auto result = mailer.wait();
    EXPECT_EQ(result.status, 1) << result.err;
    expectOneLine(result, "Gesendet an geburtstage@example.com um ");
    EXPECT_NE(result.err.find(".gesendet“ in der Warteschlange"), std::string::npos) << result.err;
    EXPECT_TRUE(messageFiles(queue()).empty());

    for (int i = 0; i < 3; ++i) {
        const auto again = run(resend());
        EXPECT_EQ(again.status, 0) << again.err;
        expectOneLine(again, "Die Warteschlange ist leer");
    }
    fs::remove(sent());
    EXPECT_EQ(run(resend()).status, 0);
    EXPECT_EQ(texts(smtp), std::vector<std::string>{"einmal"});
    EXPECT_EQ(messageFiles(sent()).size(), 1u) << "the record moved on";
    EXPECT_TRUE(fs::is_empty(queue()));
}

// A queue that cannot store the new message — full, or closed to the member who sends — while
// the server is up: the message arrives once, and the run fails naming the queue.
TEST_F(MailerQueue, AMessageTheQueueCannotStoreStillArrivesOnce) {
    const std::string outboxSetting = shareWithGroup();
    const SmtpServer smtp(dir);
    server(smtp.port(), outboxSetting);
    struct Case {
        const char* name;
        const char* reason;
        std::function<void()> breakIt;
    };
    std::optional<SmallFileSystem> full;
    const Case cases[] = {
        {"full", "Kein Platz mehr auf dem Gerät",
         [&] {
             full.emplace(outbox(), "size=64k,mode=2770,gid=64000");
             fs::create_directories(queue());
             ASSERT_EQ(::chown(queue().c_str(), 0, group), 0);
             ASSERT_EQ(::chmod(queue().c_str(), 02770), 0);
             // Filled to the last byte.
             std::ofstream ballast(outbox() + "/ballast", std::ios::binary);
             const std::string block(4096, 'x');
             while (ballast.write(block.data(), block.size())) {
             }
         }},
        {"closed to the member", "Zugriff verweigert",
         [&] {
             full.reset();
             fs::remove_all(outbox());
             fs::create_directories(queue());
             ASSERT_EQ(::chmod(outbox().c_str(), 0755), 0);
             ASSERT_EQ(::chmod(queue().c_str(), 0755), 0);
         }},
    };
    std::size_t arrived = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        const std::string told = dir / (std::string("told-") + c.name);
        const auto result = run(withHandoff(asMember(anna, send(c.name)), told));
        EXPECT_EQ(result.status, 1) << result.err;
        expectOneLine(result, "Gesendet an geburtstage@example.com um ");
        EXPECT_NE(result.err.find("„" + queue() + "“"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("direkt gesendet"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(told), "taken\n");
        ++arrived;
        EXPECT_EQ(smtp.received().size(), arrived);
        EXPECT_EQ(texts(smtp).back(), c.name);
    }
}

// The mailer's /pruefen looks at the outbox as the user who runs it would use it, changes
// nothing, and names what is wrong with the command that mends it.
TEST_F(MailerQueue, TheOutboxCheckNamesWhatIsWrongAndTheMend) {
    const std::string message = queue() + "/20261211-073000-4711-1.eml";
    std::optional<SmallFileSystem> elsewhere;
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::optional<uid_t> user;
        std::string line; // the outbox's line, or its start
    };
    const Case cases[] = {
        {"nothing there yet", [] {}, std::nullopt, "Postausgang „" + outbox() + "“: ok"},
        {"gesendet is a file",
         [&] {
             fs::create_directories(outbox());
             writeFile(sent(), "kein Ordner");
         },
         std::nullopt, "Postausgang: Ordner „" + sent() + "“: Dort liegt eine Datei, kein Ordner"},
        {"a message everyone can read",
         [&] {
             fs::create_directories(queue());
             writeFile(message, "Geburtstage");
             ASSERT_EQ(::chmod(message.c_str(), 0644), 0);
         },
         std::nullopt,
         "Postausgang: Nachricht „" + message +
             "“: Alle Benutzer des Rechners können sie lesen. Die Datei gehört root:root (Modus "
             "0644); Abhilfe: chmod 600 „" +
             message + "“"},
        {"gesendet on another file system",
         [&] {
             fs::create_directories(queue());
             elsewhere.emplace(sent(), "size=64k,mode=700");
         },
         std::nullopt,
         "Postausgang: Ordner „" + sent() +
             "“: Der Ordner liegt auf einem anderen Dateisystem als die Warteschlange"},
        {"the outbox cannot be made", [] {}, anna,
         "Postausgang: Ordner „" + programDir + "“: Darin lässt sich „" + outbox() +
             "“ nicht anlegen: Zugriff verweigert"},
    };
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(programDir.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        elsewhere.reset();
        fs::remove_all(outbox());
        settings("[SMTP]\nServer=\n");
        c.breakIt();
        const bool existed = fs::exists(outbox());
        const std::vector<std::string> check = {program, "/pruefen"};
        const auto result = run(c.user ? asMember(*c.user, check) : check);
        EXPECT_EQ(result.status, c.line.ends_with(": ok") ? 0 : 1) << result.out;
        const auto lines = linesOf(result.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << result.out;
        EXPECT_EQ(fs::exists(outbox()), existed) << "the check made the outbox";
    }
}

// A run that has lasted its time begins no further message: the rest wait for the next run.
TEST_F(MailerQueue, ARunBeginsNoMessageAfterItsTime) {
    {
        const DeadPort down(false);
        server(down.port());
        for (const char* text : {"eins", "zwei"}) {
            ASSERT_EQ(run(send(text)).status, 75);
        }
    }
    const SmtpServer smtp(dir);
    server(smtp.port());
    mailer::MailerRun late;
    late.executable = program;
    late.arguments = {"/nachsenden"};
    late.now = std::time(nullptr);
    late.started = std::chrono::steady_clock::now() - mailer::runTimeLimit;
    const auto outcome = mailer::runMailer(late);
    EXPECT_EQ(outcome.status, 75);
    EXPECT_TRUE(outcome.line.starts_with("Nichts gesendet; 2 Nachrichten liegen weiter"))
        << outcome.line;
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("Der Lauf dauert schon 10 Minuten"), std::string::npos)
        << outcome.problems[0];
    EXPECT_TRUE(smtp.received().empty());
    const auto inTime = run(resend());
    EXPECT_EQ(inTime.status, 0) << inTime.err;
    EXPECT_EQ(texts(smtp), (std::vector<std::string>{"eins", "zwei"}));
}

} // namespace
} // namespace wfb::test
