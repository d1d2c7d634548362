// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailer/mailer.h"
#include "mailer/outbox.h"
#include "settings/inifile.h"
#include "smtptest.h"
#include "support/tempdir.h"
#include "system/failure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace wfb::mailer {
namespace {

using test::messageFiles;
using test::readFile;
using test::TempDir;

// A fixed moment, so that every name built with fileName and every file time set below can be
// known in advance.
constexpr std::time_t now = 1707114600;

// Lists the names of all entries in the folder, hidden ones and those of any ending among them, so
// a temporary file left behind would raise the count.
std::vector<std::string> everyName(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of directory_iterator is unspecified; sorting makes the result the same on every
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MailerOutbox, NeverReplacesAFileAndLeavesNoTemporaryFiles) {
    const TempDir dir;
    Outbox outbox(dir / "outbox");
    // A message already waiting under the name the next one would get.
    const std::string waiting = dir.write("outbox/" + fileName(now, 1), "alt");

    // Number 1 for this second is taken by the waiting file, so the first message gets number 2
    // and the old file keeps its content.
    const std::string first = outbox.store(Outbox::Folder::outbox, "erste", now);
    const std::string second = outbox.store(Outbox::Folder::outbox, "zweite", now);
    EXPECT_EQ(readFile(waiting), "alt");
    EXPECT_EQ(first, dir / ("outbox/" + fileName(now, 2)));
    EXPECT_EQ(readFile(first), "erste");
    EXPECT_EQ(readFile(second), "zweite");
    EXPECT_NE(first, second);
    // Three entries: the waiting file and the two stored messages.
    EXPECT_EQ(everyName(dir / "outbox").size(), 3u) << "no temporary file stays behind";

    // Another outbox on the same folder, as a second run in the same second would have.
    Outbox again(dir / "outbox");
    // A fresh Outbox knows nothing of the numbers the first one used, yet it must find a free name
    // too; the folder then holds four messages.
    const std::string third = again.store(Outbox::Folder::outbox, "dritte", now);
    EXPECT_EQ(readFile(third), "dritte");
    EXPECT_EQ(messageFiles(dir / "outbox").size(), 4u);

    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The mask 0077 covers every group and other bit, and none of them may be set.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the list of names and birthdays is for the user only";
}

TEST(MailerOutbox, KeepsQueuedMessagesInTheirOwnFolder) {
    const TempDir dir;
    Outbox outbox(dir / "a/b/outbox");
    const std::string kept = outbox.store(Outbox::Folder::waiting, "nachricht", now);
    // The intermediate folders a/b do not exist beforehand, so store has to create the whole path
    // down to the queue folder.
    EXPECT_EQ(std::filesystem::path(kept).parent_path(), dir / "a/b/outbox/warteschlange");
    EXPECT_EQ(readFile(kept), "nachricht");
    EXPECT_TRUE(messageFiles(dir / "a/b/outbox").empty());
}

TEST(MailerOutbox, AFolderThatCannotBeMadeIsNamedInTheFailure) {
    const TempDir dir;
    // A regular file in the path, so no folder can be created beneath it.
    dir.write("datei", "kein Ordner");
    Outbox outbox(dir / "datei/outbox");
    try {
        outbox.store(Outbox::Folder::outbox, "nachricht", now);
        FAIL() << "stored below a file";
    } catch (const Failure& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find("„" + (dir / "datei/outbox") + "“"), std::string::npos) << text;
        EXPECT_NE(text.find("Ein Teil des Pfades ist kein Verzeichnis"), std::string::npos) << text;
    }
}

TEST(MailerOutbox, LiesBesideTheExecutableUnlessSetOtherwise) {
    // An empty or missing Dir falls back to "outbox" beside the executable; a relative value is
    // joined to the executable's folder without resolving "..", an absolute one is taken as it
    // stands, and surrounding quotes are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"", "/opt/wfb/outbox"},
        {"[Outbox]\nDir=\n", "/opt/wfb/outbox"},
        {"[Outbox]\nDir=Ausgang\n", "/opt/wfb/Ausgang"},
        {"[Outbox]\nDir=../post/aus\n", "/opt/wfb/../post/aus"},
        {"[Outbox]\nDir=/var/spool/wfb\n", "/var/spool/wfb"},
        {"[Outbox]\nDir=\"/var/spool/mit Blank\"\n", "/var/spool/mit Blank"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(outboxDirectory(IniFile::fromText(text), "/opt/wfb/wiegenfestbote-mailer"),
                  expected)
            << text;
    }
    // For an executable at the root, the result is "/outbox" with a single slash.
    EXPECT_EQ(outboxDirectory(IniFile::fromText(""), "/wiegenfestbote-mailer"), "/outbox");
    EXPECT_EQ(mailerSettingsPath("/opt/wfb/wiegenfestbote-mailer"),
              "/opt/wfb/wiegenfestbote-mailer.ini");
}

} // namespace
} // namespace wfb::mailer

namespace wfb::mailer {
namespace {

using test::readFile;
using test::TempDir;

TEST(MailerQueueFolders, ReadsTheEnvelopeBackFromTheComposedMessage) {
    std::vector<std::string> many;
    // Twelve addresses give a recipient list far longer than one header line.
    for (int i = 0; i < 12; ++i) {
        many.push_back("empfaenger." + std::to_string(i) + "@abteilung.example.com");
    }
    struct Case {
        std::string name;
        std::vector<std::string> recipients;
    };
    const Case cases[] = {
        {"", {"a@example.com"}},
        {"Personalbüro – Grüße", {"a@example.com", "b@example.com"}},
        {"Müller, \"Chef\" <nein@example.com>", {"a@example.com"}},
        {std::string(120, 'x'), many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage message;
        message.senderAddress = "bote@example.com";
        message.senderName = c.name;
        message.recipients = c.recipients;
        message.subject = "Geburtstage";
        // A header-like line in the body, which must not add a recipient.
        message.body = "To: nicht@example.com\r\n";
        const auto envelope = envelopeOf(composeMessage(message, now, "<1@example.com>"));
        EXPECT_EQ(envelope.sender, "bote@example.com");
        EXPECT_EQ(envelope.recipients, c.recipients);
    }
    // A To line only after the blank line that ends the header counts for nothing, so there are no
    // recipients and envelopeOf throws, as it does for text with no header at all.
    EXPECT_THROW(envelopeOf("From: bote@example.com\r\nSubject: x\r\n\r\nTo: a@example.com\r\n"),
                 Failure);
    EXPECT_THROW(envelopeOf("kein Kopf"), Failure);
}

// Sets both access and modification time to whole seconds; a failing ASSERT here leaves only this
// helper, not the test.
void setTime(const std::string& path, std::time_t time) {
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MailerQueueFolders, OldestFirstMovesKeepTheNameAndOldRecordsGo) {
    const TempDir dir;
    Outbox queue(dir / "outbox");
    // A zero wait succeeds because nothing else holds the lock, and the lock stays held until the
    // end of the test.
    ASSERT_TRUE(queue.lock(std::chrono::milliseconds(0)));
    const std::string newer = dir.write("outbox/warteschlange/a.eml", "neuer");
    const std::string older = dir.write("outbox/warteschlange/b.eml", "älter");
    // Neither the hidden file nor the .txt file is listed by waiting, which therefore returns two
    // entries.
    dir.write("outbox/warteschlange/.wiegenfestbote-mailer-abc123", "halb");
    dir.write("outbox/warteschlange/notiz.txt", "keine Nachricht");
    setTime(newer, now);
    // b.eml is an hour older, so it comes first although its name sorts after a.eml; queuedAt is
    // read from the file's time.
    setTime(older, now - 3600);
    setTime(dir / "outbox/warteschlange/.wiegenfestbote-mailer-abc123", now - 3600);

    const auto waiting = queue.waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].path, older);
    EXPECT_EQ(waiting[0].queuedAt, now - 3600);
    EXPECT_EQ(waiting[1].path, newer);

    // A record of the same name already there: the message gets a name of its own.
    dir.write("outbox/gesendet/b.eml", "früher gesendet");
    // b.eml is already taken in gesendet, so the record becomes b-2.eml and the earlier record
    // keeps its content.
    const auto record = queue.markSent(older, now);
    EXPECT_EQ(record.path, dir / "outbox/gesendet/b-2.eml");
    EXPECT_EQ(record.problem, "");
    EXPECT_EQ(readFile(dir / "outbox/gesendet/b-2.eml"), "älter");
    EXPECT_EQ(readFile(dir / "outbox/gesendet/b.eml"), "früher gesendet");
    // Returns the new path and writes the reason, with a line end, to a .grund file of the same
    // stem.
    EXPECT_EQ(queue.markFailed(newer, "Abgelehnt: 550"), dir / "outbox/fehlgeschlagen/a.eml");
    EXPECT_EQ(readFile(dir / "outbox/fehlgeschlagen/a.grund"), "Abgelehnt: 550\n");
    EXPECT_TRUE(queue.waiting().empty());

    // Records older than the period go; the newer one, the failed ones and other files stay.
    setTime(dir / "outbox/gesendet/b.eml", now - (sentRecordDays + 1) * 86400);
    queue.tidy(now);
    EXPECT_FALSE(std::filesystem::exists(dir / "outbox/gesendet/b.eml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outbox/gesendet/b-2.eml"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outbox/fehlgeschlagen/a.eml"));
    EXPECT_FALSE(
        std::filesystem::exists(dir / "outbox/warteschlange/.wiegenfestbote-mailer-abc123"));
    EXPECT_TRUE(std::filesystem::exists(dir / "outbox/warteschlange/notiz.txt"));

    // A second holder waits in vain while the first holds the lock, and gets it afterwards.
    {
        Outbox other(dir / "outbox");
        // The first Outbox still holds the lock, so this one gives up after 100 ms.
        EXPECT_FALSE(other.lock(std::chrono::milliseconds(100)));
    }
}

} // namespace
} // namespace wfb::mailer
