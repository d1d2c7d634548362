// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/listencoding.h"
#include "delivery/sendjob.h"
#include "delivery/sendlock.h"
#include "delivery/sentday.h"
#include "gui/mainwindow.h"
#include "gui/sendjobdriver.h"
#include "support/boxwatcher.h"
#include "support/installation.h"
#include "support/tempdir.h"
#include "support/testdata.h"
#include "system/failure.h"
#include "system/paths.h"
#include "text/codepage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace wfb {
namespace {

// A day on which nobody in belegschaft.mdb has a birthday.
constexpr Date nobodysBirthday{2027, 2, 28};

const std::string emptyDay = "Keine Geburtstage am heutigen Tag.";

// The list file "Senden" writes of the window's text, with no character set set.
std::string listFileOf(const MainWindow& window) {
    return listFileBytes(window.listText(), ListEncoding::automatic);
}

// A program folder as a user lays it out: the executable's settings and template beside it, and
// the employee database.
struct ProgramFolder {
    test::TempDir dir;
    std::string executable = dir / "wiegenfestbote";
    Date today = nobodysBirthday;

    void settings(const std::string& text) const { dir.write("wiegenfestbote.ini", text); }

    // Settings naming a template with the given content and a copy of a test database.
    void withTemplate(const std::string& content, const std::string& database = "belegschaft.mdb",
                      const std::string& mailer = "/usr/bin/mailer") const {
        settings("[DB]\nMain=" + dir.write(database, test::readFile(test::testData(database))) +
                 "\nPass=geheim\n[Option]\ntext=" + dir.write("vorlage.txt", content) +
                 "\nMailer=" + mailer + "\nRCPT=chef@example.com\n");
    }

    // Settings naming a template, the database and the recording mailer.
    void withRecorder(const std::string& content) const {
        withTemplate(content, "belegschaft.mdb", test::installRecorder(dir.path()));
    }

    std::string listFile() const { return dir / "wiegenfestbote.txt"; }
    std::vector<test::MailerCall> calls() const { return test::recordedCalls(dir.path()); }

    StartupEnvironment environment(std::vector<std::string> arguments = {}) const {
        arguments.insert(arguments.begin(), executable);
        const Date date = today;
        return {executable, arguments, [date] { return date; }};
    }
};

// The widget the tab key moves to from w.
QWidget* nextTabStop(QWidget* w) {
    do {
        w = w->nextInFocusChain();
    } while ((w->focusPolicy() & Qt::TabFocus) == 0);
    return w;
}

TEST(MainWindow, IsLaidOutAsDesigned) {
    ProgramFolder folder;
    folder.withTemplate("Hallo\r\n");
    MainWindow window(folder.environment());
    EXPECT_EQ(window.windowTitle(), "Wiegenfestbote");
    EXPECT_EQ(window.listEdit->geometry(), QRect(10, 15, 401, 331));
    EXPECT_EQ(window.sendButton->geometry(), QRect(420, 25, 75, 25));
    EXPECT_EQ(window.sendButton->text(), "Senden");
    EXPECT_FALSE(window.sendButton->isDefault());
    EXPECT_FALSE(window.sendButton->autoDefault());
    EXPECT_EQ(window.listEdit->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Scroll bars when the text is longer or wider than the area.
    EXPECT_EQ(window.listEdit->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(window.listEdit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(window.listEdit->isReadOnly());
    EXPECT_EQ(nextTabStop(&window), window.listEdit);
    EXPECT_EQ(nextTabStop(window.listEdit), window.sendButton);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry().size(), QSize(541, 390));
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - screen.center().y()), 1);
    EXPECT_EQ(window.listEdit->geometry(), QRect(10, 15, 401, 331));
    EXPECT_EQ(window.sendButton->geometry(), QRect(420, 25, 75, 25));
    // The list area takes all the room an enlarged window gains; the button keeps its size and
    // its place at the list's right, the line of the last send stays below the list.
    const QSize gain(259, 210);
    window.resize(window.size() + gain);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.listEdit->geometry(), QRect(QPoint(10, 15), QSize(401, 331) + gain));
    EXPECT_EQ(window.sendButton->geometry(), QRect(420 + gain.width(), 25, 75, 25));
    EXPECT_EQ(window.statusLine->geometry().top(), window.listEdit->geometry().bottom() + 1 + 6);
    EXPECT_TRUE(window.statusLine->text().isEmpty());
}

TEST(MainWindow, ExactlyOneArgumentGoAsksForTheUnattendedRun) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"/go"}, true},
        {{}, false},
        {{"/GO"}, false},
        {{"/go", "x"}, false},
        {{"x", "/go"}, false},
        {{"/go "}, false},
        {{"-platform", "offscreen", "/go"}, false}, // Qt's own options count too
    };
    for (const auto& [arguments, autoSend] : cases) {
        ProgramFolder folder;
        folder.withTemplate("Hallo\r\n");
        MainWindow window(folder.environment(arguments));
        EXPECT_EQ(window.startup().autoSend, autoSend) << arguments.size();
    }
}

TEST(MainWindow, LoadsTheTemplateWithCrLfBreaks) {
    const std::string day = emptyDay + "\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"Guten Morgen,\n\nheute:\n", "Guten Morgen,\r\n\r\nheute:\r\n" + day},
        {"Guten Morgen,\r\rheute:\r", "Guten Morgen,\r\n\r\nheute:\r\n" + day},
        {"Guten Morgen,\r\n\r\nheute:\r\n", "Guten Morgen,\r\n\r\nheute:\r\n" + day},
        {"ohne Zeilenende", "ohne Zeilenende\r\n" + emptyDay},
        {"", day},
    };
    for (const auto& [content, expected] : cases) {
        ProgramFolder folder;
        folder.withTemplate(content);
        test::BoxWatcher watcher;
        MainWindow window(folder.environment());
        EXPECT_TRUE(watcher.boxes().empty());
        EXPECT_EQ(window.listText(), expected);
        EXPECT_EQ(window.startup().mailer, "/usr/bin/mailer");
        EXPECT_EQ(window.startup().recipient, "chef@example.com");
    }
}

TEST(MainWindow, TemplateNobodyEditsComesBackByteForByte) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            every += static_cast<char>(b);
        }
    }
    every += "\r\nGl\xFC"
             "ckwunsch \x96 \xA0\r\n";
    ProgramFolder folder;
    folder.withTemplate(every);
    MainWindow window(folder.environment());
    EXPECT_EQ(listFileOf(window), every + emptyDay + "\r\n");
    EXPECT_EQ(window.listEdit->toPlainText().left(3), QString(QChar(0)) + QChar(1) + QChar(2));
}

TEST(MainWindow, TypedCharactersStayAsTyped) {
    ProgramFolder folder;
    folder.withTemplate("Liste\r\n");
    MainWindow window(folder.environment());
    window.listEdit->moveCursor(QTextCursor::End);
    window.listEdit->insertPlainText(QString::fromUtf8("Łukasz 😀 – €\n"));
    const std::string text = "Liste\r\n" + emptyDay + "\r\nŁukasz 😀 – €\r\n";
    EXPECT_EQ(window.listText(), text);
    EXPECT_EQ(listFileOf(window), "\xEF\xBB\xBF" + text);
    // A half of a surrogate pair is no character.
    window.listEdit->insertPlainText(QString(QChar(0xD83D)));
    EXPECT_EQ(window.listText(), text + "?");
}

TEST(MainWindow, TemplateThatCannotBeReadShowsTheBoxAndLeavesMemo) {
    ProgramFolder folder;
    const std::string missing = folder.dir / "fehlt.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"[Option]\ntext=" + missing + "\nMailer=m\nRCPT=r\n",
         "Die Vorlage " + quoted(missing) +
             " kann nicht gelesen werden: Datei oder Verzeichnis nicht gefunden."},
        {"[Option]\ntext=\nMailer=m\nRCPT=r\n",
         "Keine Vorlage eingestellt: Der Eintrag „text“ im Abschnitt [Option] von " +
             quoted(folder.dir / "wiegenfestbote.ini") + " fehlt oder ist leer."},
    };
    for (const auto& [settings, message] : cases) {
        folder.settings(settings);
        test::BoxWatcher watcher;
        MainWindow window(folder.environment({"/go"}));
        ASSERT_EQ(watcher.boxes().size(), 1u);
        const auto& box = watcher.boxes().front();
        EXPECT_EQ(box.title, "Wiegenfestbote");
        EXPECT_EQ(box.text, message);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(window.listEdit->toPlainText(), "memo");
        EXPECT_EQ(window.listText(), "memo");
        EXPECT_TRUE(window.startup().autoSend);
        EXPECT_EQ(window.startup().mailer, "");
        EXPECT_EQ(window.startup().recipient, "");
        EXPECT_EQ(window.startup().birthdayCount, 0u);
    }
}

TEST(MainWindow, NoSettingsFileFailsAtTheTemplate) {
    ProgramFolder folder;
    test::BoxWatcher watcher;
    MainWindow window(folder.environment());
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_NE(watcher.boxes().front().text.find("Keine Vorlage eingestellt"), std::string::npos);
    EXPECT_EQ(window.listText(), "memo");
    EXPECT_EQ(window.startup().mailer, "");
}

TEST(Sending, EveryPressSendsTheTextAsItStandsEditsIncluded) {
    ProgramFolder folder;
    folder.withRecorder("Hallo,\r\n");
    MainWindow window(folder.environment());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(std::filesystem::exists(folder.listFile()));

    const std::string typed[] = {"",
                                 "Gr\xFC\xDF"
                                 "e",
                                 "\nund \x96 tsch\xFC\xDF"};
    std::string expected = "Hallo,\r\n" + emptyDay + "\r\n";
    for (std::size_t press = 1; press <= 3; ++press) {
        window.listEdit->moveCursor(QTextCursor::End);
        window.listEdit->insertPlainText(QString::fromStdString(cp1252::toUtf8(typed[press - 1])));
        expected += withCrLf(typed[press - 1]);
        QTest::mouseClick(window.sendButton, Qt::LeftButton);
        // A press while the previous send's mailer has not quite ended waits for it.
        EXPECT_TRUE(test::waitFor([&] {
            QCoreApplication::processEvents();
            return !window.sending();
        }));
        EXPECT_EQ(test::readFile(folder.listFile()), expected);
        ASSERT_TRUE(test::waitForCalls(folder.dir.path(), press)) << press;
        EXPECT_EQ(folder.calls().back().body, expected);
    }
    EXPECT_EQ(folder.calls().size(), 3u);
    EXPECT_TRUE(window.isVisible());
}

// With Nachholen the window shows the days caught up before "Senden", and "Senden" remembers the
// day; a send that fails remembers nothing.
TEST(Sending, SendenRemembersTheDayWhoseListShowedTheDaysCaughtUp) {
    ProgramFolder folder;
    folder.today = {2027, 3, 2};
    folder.withRecorder("Hallo,\r\n");
    folder.settings(test::readFile(folder.dir / "wiegenfestbote.ini") + "Nachholen=3\n");
    const std::string remembered = folder.dir / "wiegenfestbote.gesendet";
    test::writeFile(remembered, "2027-02-26\n");
    test::BoxWatcher watcher;
    MainWindow window(folder.environment());
    EXPECT_TRUE(watcher.boxes().empty());
    const std::string shown = "Hallo,\r\n" + emptyDay +
                              "\r\n\r\nNachträglich vom Montag, 1. März:\r\n"
                              "Tom Wagner (0631 8080): 28 Jahre\r\n\r\n";
    EXPECT_EQ(window.listText(), shown);
    EXPECT_EQ(window.listEdit->toPlainText().toStdString(),
              QString::fromStdString(shown).replace("\r\n", "\n").toStdString());
    EXPECT_EQ(test::readFile(remembered), "2027-02-26\n");

    // The list file cannot be written: nothing is remembered.
    std::filesystem::create_directory(folder.listFile());
    EXPECT_FALSE(window.send());
    EXPECT_EQ(test::readFile(remembered), "2027-02-26\n");
    std::filesystem::remove(folder.listFile());

    EXPECT_TRUE(window.send());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.sending(); }, 20000));
    ASSERT_TRUE(test::waitForCalls(folder.dir.path(), 1));
    EXPECT_EQ(folder.calls()[0].body, listFileOf(window));
    EXPECT_EQ(test::readFile(remembered), "2027-03-02\n");
}

// The mailer took the list when it said so on the handoff descriptor (our mailer does, once the
// message is stored in its queue or sent), whatever its status then; a mailer that says nothing
// took it only when it ended with 0. Any other end leaves the day to be caught up.
TEST(Sending, TheDayIsRememberedWhenTheMailerSentOrQueuedTheList) {
    struct Case {
        int status;
        bool saysTaken;
        bool remembered;
    };
    const Case cases[] = {{0, false, true},   {75, false, false}, {1, false, false},
                          {69, false, false}, {75, true, true},   {78, true, true},
                          {1, true, true}};
    for (const auto& [status, saysTaken, remembered] : cases) {
        SCOPED_TRACE(std::to_string(status) + (saysTaken ? " taken" : ""));
        ProgramFolder folder;
        folder.today = {2027, 3, 2};
        const std::string mailer = folder.dir.write(
            "mailer",
            "#!/bin/sh\n" +
                std::string(saysTaken ? "echo taken >&$WIEGENFESTBOTE_UEBERGABE_FD\n" : "") +
                "exit " + std::to_string(status) + "\n");
        std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
        folder.withTemplate("Hallo,\r\n", "belegschaft.mdb", mailer);
        folder.settings(test::readFile(folder.dir / "wiegenfestbote.ini") + "Nachholen=3\n");
        const std::string sentDay = folder.dir / "wiegenfestbote.gesendet";
        test::writeFile(sentDay, "2027-02-26\n");
        test::BoxWatcher watcher;
        MainWindow window(folder.environment());
        window.send();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.sending(); }, 20000)) << status;
        EXPECT_EQ(test::readFile(sentDay), remembered ? "2027-03-02\n" : "2027-02-26\n") << status;
        // A status other than 0 is reported all the same.
        EXPECT_EQ(watcher.boxes().size(), status == 0 ? 0u : 1u) << status;
    }
}

TEST(Sending, GoSendsOnShowingAndCloses) {
    ProgramFolder folder;
    folder.withRecorder("Hallo,\r\n");
    test::BoxWatcher watcher;
    MainWindow window(folder.environment({"/go"}));
    window.show();
    EXPECT_EQ(test::readFile(folder.listFile()), "Hallo,\r\n" + emptyDay + "\r\n");
    ASSERT_TRUE(test::waitFor([&] {
        QCoreApplication::processEvents();
        return !window.isVisible();
    }));
    ASSERT_TRUE(test::waitForCalls(folder.dir.path(), 1));
    EXPECT_TRUE(watcher.boxes().empty());
}

TEST(Sending, GoWithAFailedSendShowsTheBoxAndStaysOpen) {
    ProgramFolder folder;
    folder.withRecorder("Hallo,\r\n");
    std::filesystem::create_directory(folder.listFile());
    test::BoxWatcher watcher;
    MainWindow window(folder.environment({"/go"}));
    window.show();
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes()[0].text, "Die Listendatei " + quoted(folder.listFile()) +
                                           " kann nicht geschrieben werden: Es ist ein "
                                           "Verzeichnis.");
    QTest::qWait(50);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(folder.calls().empty());
}

TEST(Sending, GoAfterAFailedStartSendsTheTextAsItStands) {
    ProgramFolder folder;
    folder.settings("[Option]\ntext=" + (folder.dir / "fehlt.txt") +
                    "\nMailer=" + test::installRecorder(folder.dir.path()) + "\n");
    test::BoxWatcher watcher;
    MainWindow window(folder.environment({"/go"}));
    ASSERT_EQ(watcher.boxes().size(), 1u);
    window.show();
    EXPECT_EQ(test::readFile(folder.listFile()), "memo");
    ASSERT_TRUE(test::waitFor([&] {
        QCoreApplication::processEvents();
        return !window.isVisible();
    }));
    // The mailer was never read: nothing is started.
    QTest::qWait(200);
    EXPECT_TRUE(folder.calls().empty());
}

// A script in the folder that stands in for the mailer.
std::string scriptMailer(const ProgramFolder& folder, const std::string& body,
                         const std::string& name = "mailer-skript") {
    const std::string path = folder.dir.write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Lets the event loop run until the window's sends have ended.
bool sendsEnd(const MainWindow& window) {
    return test::waitFor([&] {
        QCoreApplication::processEvents();
        return !window.sending();
    });
}

// When the mailer has ended the window shows how it went: the line below the list, or the error
// box with what the mailer said. The event loop runs on meanwhile.
TEST(Sending, TheWindowShowsHowTheMailerEnded) {
    struct Case {
        std::string mailerName;
        std::string script;
        std::string line; // the line below the list; "um HH:MM" for the time of the send
        std::string box;  // after "Der Mailer „…“ ", empty when none
    };
    const Case cases[] = {
        {"mailer-skript", "echo irgendwas\nexit 0", "Gesendet an chef@example.com um HH:MM", ""},
        {"wiegenfestbote-mailer", "echo 'Gesendet an chef@example.com über smtp://mail:587'",
         "Gesendet an chef@example.com über smtp://mail:587", ""},
        {"wiegenfestbote-mailer",
         "echo 'wiegenfestbote-mailer: Der Server „mail“ lehnt den Empfänger ab' >&2\nexit 1",
         "Nicht gesendet.",
         "meldet einen Fehler (Exit-Status 1):\n\nwiegenfestbote-mailer: Der Server „mail“ lehnt "
         "den Empfänger ab."},
        {"mailer-skript", "kill -TERM $$", "Nicht gesendet.",
         "wurde durch das Signal 15 (SIGTERM) beendet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ProgramFolder folder;
        const std::string mailer = scriptMailer(folder, "sleep 0.3\n" + c.script, c.mailerName);
        folder.withTemplate("Hallo,\r\n", "belegschaft.mdb", mailer);
        test::BoxWatcher watcher;
        MainWindow window(folder.environment());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto pressed = std::chrono::steady_clock::now();
        QTest::mouseClick(window.sendButton, Qt::LeftButton);
        // The press returns at once; the mailer still runs.
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(250));
        EXPECT_TRUE(window.sending());
        EXPECT_EQ(window.statusLine->text().toStdString(), "Wird gesendet …");
        ASSERT_TRUE(sendsEnd(window));
        std::string line = window.statusLine->text().toStdString();
        if (c.line.ends_with("um HH:MM") && line.size() == c.line.size()) {
            line.replace(line.size() - 5, 5, "HH:MM");
        }
        EXPECT_EQ(line, c.line);
        if (c.box.empty()) {
            EXPECT_TRUE(watcher.boxes().empty());
        } else {
            ASSERT_EQ(watcher.boxes().size(), 1u);
            EXPECT_EQ(watcher.boxes()[0].text, "Der Mailer " + quoted(mailer) + " " + c.box);
            EXPECT_EQ(watcher.boxes()[0].icon, QMessageBox::Critical);
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.exitStatus(), 0);
    }
}

// /go: a failed send leaves the window open with the box, and its exit status says so.
TEST(Sending, GoWithAMailerThatFailsStaysOpenAndEndsNonZero) {
    const std::pair<std::string, int> cases[] = {{"exit 1", 1}, {"exit 75", 75}};
    for (const auto& [script, status] : cases) {
        ProgramFolder folder;
        folder.withTemplate(
            "Hallo,\r\n", "belegschaft.mdb",
            scriptMailer(folder, "echo 'wiegenfestbote-mailer: kaputt' >&2\n" + script));
        test::BoxWatcher watcher;
        MainWindow window(folder.environment({"/go"}));
        window.show();
        ASSERT_TRUE(sendsEnd(window));
        QTest::qWait(50);
        ASSERT_EQ(watcher.boxes().size(), 1u);
        EXPECT_TRUE(watcher.boxes()[0].text.ends_with("\n\nwiegenfestbote-mailer: kaputt."));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.exitStatus(), status);
    }
}

// Another send of the installation holds the lock: the press waits for it without freezing the
// window, then sends its own text.
TEST(Sending, APressWhileAnotherSendRunsWaitsForItWithoutFreezing) {
    ProgramFolder folder;
    folder.withRecorder("Hallo,\r\n");
    MainWindow window(folder.environment());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto other = SendLock::tryTake(folder.dir.path());
    ASSERT_NE(other, nullptr);
    QTest::mouseClick(window.sendButton, Qt::LeftButton);
    QTest::qWait(300); // the event loop runs
    EXPECT_TRUE(window.sending());
    EXPECT_EQ(window.statusLine->text().toStdString(),
              "Wartet, bis ein anderer Versand fertig ist …");
    EXPECT_FALSE(std::filesystem::exists(folder.listFile()));
    other.reset();
    ASSERT_TRUE(sendsEnd(window));
    ASSERT_TRUE(test::waitForCalls(folder.dir.path(), 1));
    EXPECT_EQ(folder.calls()[0].body, "Hallo,\r\n" + emptyDay + "\r\n");
    EXPECT_TRUE(
        window.statusLine->text().startsWith(QStringLiteral("Gesendet an chef@example.com um ")));
}

// Closed while its mailer runs: the window goes out of sight at once, but holds the
// installation's lock until the mailer has ended, so that no other send can write the list file
// before this mailer has read it. (That the program then ends is shown under a real X server.)
TEST(Sending, ClosedWhileSendingHoldsTheLockUntilTheMailerHasEnded) {
    ProgramFolder folder;
    const std::string read = folder.dir / "gelesen";
    folder.withTemplate("Hallo,\r\n", "belegschaft.mdb",
                        scriptMailer(folder, "sleep 0.5\ncp \"${2#/b:}\" '" + read + "'"));
    MainWindow window(folder.environment());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.sendButton, Qt::LeftButton);
    window.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.sending());
    EXPECT_EQ(SendLock::tryTake(folder.dir.path()), nullptr) << "the lock went with the window";
    ASSERT_TRUE(sendsEnd(window));
    EXPECT_EQ(test::readFile(read), "Hallo,\r\n" + emptyDay + "\r\n");
    EXPECT_NE(SendLock::tryTake(folder.dir.path()), nullptr);
}

// A list longer or wider than the area shows scroll bars; keyboard scrolling reaches its end.
TEST(MainWindow, ALongListShowsScrollBars) {
    std::string longList;
    for (int line = 1; line <= 200; ++line) {
        longList += "Zeile " + std::to_string(line) + "\r\n";
    }
    const std::tuple<std::string, bool, bool> cases[] = {
        {"Hallo\r\n", false, false},
        {longList, true, false},
        {"Eine sehr lange Zeile " + std::string(300, 'x') + "\r\n", false, true},
    };
    for (const auto& [content, vertical, horizontal] : cases) {
        ProgramFolder folder;
        folder.withTemplate(content);
        MainWindow window(folder.environment());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        EXPECT_EQ(window.listEdit->verticalScrollBar()->isVisible(), vertical);
        EXPECT_EQ(window.listEdit->horizontalScrollBar()->isVisible(), horizontal);
        if (vertical) {
            window.listEdit->setFocus();
            QTest::keyClick(window.listEdit, Qt::Key_End, Qt::ControlModifier);
            // Scrolled down: the end of the list is in sight.
            EXPECT_GT(window.listEdit->verticalScrollBar()->value(), 0);
            EXPECT_TRUE(
                window.listEdit->viewport()->rect().contains(window.listEdit->cursorRect()));
            EXPECT_GT(window.listEdit->verticalScrollBar()->maximum(), 0);
        }
    }
}

TEST(MainWindow, ListsTodaysBirthdaysBelowTheTemplate) {
    const std::vector<std::string>& lines = test::december11Lines();
    const std::string &e1 = lines[0], &e2 = lines[1], &e3 = lines[2], &e4 = lines[3];
    const std::pair<std::string, std::string> cases[] = {
        {"Guten Morgen,\r\nheute haben Geburtstag:\r\n",
         "Guten Morgen,\r\nheute haben Geburtstag:\r\n" + e1 + "\r\n\r\n" + e2 + "\r\n\r\n" + e3 +
             "\r\n\r\n" + e4 + "\r\n\r\n"},
        // Without a final line break the first entry still gets a line of its own, but the
        // empty line after it falls away.
        {"Heute:",
         "Heute:\r\n" + e1 + "\r\n" + e2 + "\r\n\r\n" + e3 + "\r\n\r\n" + e4 + "\r\n\r\n"},
        {"", e1 + "\r\n\r\n" + e2 + "\r\n\r\n" + e3 + "\r\n\r\n" + e4 + "\r\n\r\n"},
    };
    for (const char* database : {"belegschaft.mdb", "belegschaft.accdb"}) {
        for (const auto& [content, expected] : cases) {
            ProgramFolder folder;
            folder.today = {2026, 12, 11};
            folder.withTemplate(content, database);
            test::BoxWatcher watcher;
            MainWindow window(folder.environment());
            EXPECT_TRUE(watcher.boxes().empty()) << database;
            EXPECT_EQ(listFileOf(window), expected) << database;
            EXPECT_EQ(window.startup().birthdayCount, 4u) << database;
            EXPECT_TRUE(window.listEdit->toPlainText().contains(
                QString::fromUtf8("Jürgen Müller (089 123456): 46 Jahre")));
        }
    }
}

// A failure while opening the database or running the query: the box, and the window opens
// with the template, the mailer and recipient read, no birthday counted and no empty-day line.
TEST(MainWindow, DatabaseThatFailsShowsTheBoxAndTheTemplate) {
    ProgramFolder folder;
    folder.today = {2026, 12, 11};
    const std::string vorlage = "Guten Morgen,\r\nheute haben Geburtstag:\r\n";
    const std::string database = folder.dir / "fehlt/belegschaft.mdb";
    const auto check = [&](const std::string& message) {
        test::BoxWatcher watcher;
        MainWindow window(folder.environment({"/go"}));
        ASSERT_EQ(watcher.boxes().size(), 1u) << message;
        EXPECT_EQ(watcher.boxes().front().text, message);
        EXPECT_EQ(watcher.boxes().front().icon, QMessageBox::Critical);
        EXPECT_EQ(window.listText(), vorlage);
        EXPECT_EQ(window.startup().mailer, "/usr/bin/mailer");
        EXPECT_EQ(window.startup().recipient, "chef@example.com");
        EXPECT_EQ(window.startup().birthdayCount, 0u);
        EXPECT_TRUE(window.startup().autoSend);
    };
    // The messages of faulty databases stand with the Access tests; one is enough here.
    folder.withTemplate(vorlage, "ohne_telefon.mdb");
    check("In der Tabelle „u_fahrer“ der Datenbank " + quoted(folder.dir / "ohne_telefon.mdb") +
          " fehlt die Spalte „Telefon“.");
    const std::string tail = "\nPass=\n[Option]\ntext=" + folder.dir / "vorlage.txt" +
                             "\nMailer=/usr/bin/mailer\nRCPT=chef@example.com\n";
    // Missing in both places: the second place is the program's folder.
    folder.settings("[DB]\nMain=" + database + tail);
    check("Die Datenbank " + quoted(database) + " fehlt, und auch " +
          quoted(folder.dir / "belegschaft.mdb") + " (neben dem Programm) wurde nicht gefunden.");
    folder.settings("[DB]\nMain=" + tail);
    check("Keine Datenbank eingestellt: Der Datenbankpfad (Eintrag „Main“ im Abschnitt [DB] der "
          "Einstellungen) ist leer.");
}

// A failure that does not stop the list shows the box after it is composed: the window opens with
// the list as it could be read, and sends with the value as it was cut.
TEST(MainWindow, AListNotWholeOrACutValueShowsTheBoxAboveTheList) {
    ProgramFolder folder;
    folder.today = {2026, 12, 11};
    const std::string vorlage = "Guten Morgen,\r\n";
    const std::string recipients(3000, 'r');
    folder.withTemplate(vorlage);
    const std::string database = folder.dir / "belegschaft.mdb";
    folder.settings("[DB]\nMain=" + database + "\n[Option]\ntext=" + folder.dir / "vorlage.txt" +
                    "\nMailer=/usr/bin/mailer\nRCPT=" + recipients + "\n");
    {
        test::BoxWatcher watcher;
        MainWindow window(folder.environment());
        ASSERT_EQ(watcher.boxes().size(), 1u);
        EXPECT_EQ(watcher.boxes().front().text,
                  "Der Eintrag „RCPT“ im Abschnitt [Option] von " +
                      quoted(folder.dir / "wiegenfestbote.ini") +
                      " ist 3000 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten, wie "
                      "Windows ihn abschneidet; was dahinter steht, gilt nicht.");
        EXPECT_EQ(listFileOf(window), vorlage + test::december11List());
        EXPECT_EQ(window.startup().recipient, recipients.substr(0, 2047));
    }
    // The table's definition counts a row more than its pages hold.
    std::string file = test::readFile(database);
    const std::size_t rows = 24 * 4096 + 16; // the definition of u_fahrer lies on page 24
    file[rows] = static_cast<char>(file[rows] + 1);
    test::writeFile(database, file);
    test::BoxWatcher watcher;
    MainWindow window(folder.environment());
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes().front().text,
              "Die Datenbank " + quoted(database) +
                  " ist beschädigt: Die Tabelle „u_fahrer“ hält laut ihrer Definition 21 Zeilen, "
                  "gefunden sind 20. Access kann sie mit „Komprimieren und Reparieren“ "
                  "wiederherstellen.\nDer Eintrag „RCPT“ im Abschnitt [Option] von " +
                  quoted(folder.dir / "wiegenfestbote.ini") +
                  " ist 3000 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten, wie "
                  "Windows ihn abschneidet; was dahinter steht, gilt nicht.");
    EXPECT_EQ(listFileOf(window), vorlage + test::december11List());
}

// The demo as the build lays it out beside the programs (what "make run" shows): the template,
// then the birthdays of the demo database, which has someone on every day.
TEST(MainWindow, DemoAsBuiltListsTodaysBirthdaysBelowTheTemplate) {
    const std::string bin = directoryOf(executablePath());
    const std::string vorlage = test::readFile(bin + "/vorlage.txt");
    for (const Date date : {Date{2028, 1, 1}, Date{2028, 2, 29}, Date{2027, 12, 31}}) {
        test::BoxWatcher watcher;
        MainWindow window(
            {bin + "/wiegenfestbote", {bin + "/wiegenfestbote"}, [date] { return date; }});
        EXPECT_TRUE(watcher.boxes().empty());
        EXPECT_GE(window.startup().birthdayCount, 1u);
        EXPECT_TRUE(listFileOf(window).starts_with(vorlage));
        EXPECT_TRUE(listFileOf(window).ends_with(" Jahre\r\n\r\n"));
        if (date == Date{2028, 1, 1}) {
            EXPECT_EQ(listFileOf(window), vorlage + "Zoe Krause (050 76562): 24 Jahre\r\n\r\n");
        }
    }
}

} // namespace
} // namespace wfb

namespace wfb {
namespace {

// Presses the button of that object name in the next modal box, as the user would, and keeps
// the box's text.
class BoxAnswer {
public:
    explicit BoxAnswer(QString button) : button_(std::move(button)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            texts.push_back(box->text().toStdString());
            if (auto* button = box->findChild<QPushButton*>(button_)) {
                button->click();
            } else {
                box->reject();
            }
        });
        timer_.start(5);
    }
    std::vector<std::string> texts;

private:
    QString button_;
    QTimer timer_;
};

// A window opened on one day and left open: "Senden" on a later day asks whether to send the
// list as it stands or today's afresh; whichever goes, the day remembered meanwhile by another
// run (today's) is not moved back.
TEST(Sending, AListOfAnEarlierDayIsSentOnlyAfterAsking) {
    struct Case {
        const char* button;
        bool sent;
        bool todaysList;
    };
    const Case cases[] = {
        {"sendAsItIs", true, false}, {"composeAfresh", true, true}, {"cancelSend", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ProgramFolder folder;
        folder.withRecorder("Hallo,\r\n");
        folder.settings(test::readFile(folder.dir / "wiegenfestbote.ini") + "Nachholen=3\n");
        const std::string remembered = folder.dir / "wiegenfestbote.gesendet";
        test::writeFile(remembered, "2027-02-28\n");
        auto today = std::make_shared<Date>(Date{2027, 3, 1});
        StartupEnvironment environment = folder.environment();
        environment.today = [today] { return *today; };
        MainWindow window(environment);
        const std::string oldList = window.listText();
        ASSERT_NE(oldList.find("Tom Wagner"), std::string::npos) << oldList;
        // The next morning another run sends that day's list and remembers it.
        *today = {2027, 3, 2};
        test::writeFile(remembered, "2027-03-02\n");

        BoxAnswer answer(QString::fromLatin1(c.button));
        EXPECT_TRUE(window.send());
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], "Die Liste ist vom 2027-03-01, heute ist der 2027-03-02. Soll "
                                   "sie so gesendet werden, wie sie dasteht, oder soll die Liste "
                                   "von heute neu zusammengestellt und gesendet werden?");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.sending(); }, 20000));
        if (!c.sent) {
            QTest::qWait(100);
            EXPECT_TRUE(folder.calls().empty());
            EXPECT_EQ(window.listText(), oldList);
        } else {
            ASSERT_TRUE(test::waitForCalls(folder.dir.path(), 1));
            // As it stood, or today's, which shows it too; composed after today was remembered,
            // it catches nothing up.
            const std::string body = folder.calls()[0].body;
            EXPECT_EQ(body, listFileOf(window));
            EXPECT_EQ(body.find("Tom Wagner") == std::string::npos, c.todaysList) << body;
        }
        EXPECT_EQ(test::readFile(remembered), "2027-03-02\n");
    }
}

// The run without a window drives the send job in a poll() loop, the window in Qt's event loop:
// the same cases end the same way in both.
TEST(SendJob, ThePollLoopAndTheWindowsEventLoopEndTheSameWay) {
    constexpr Date listDay{2027, 3, 2};
    struct Case {
        std::string name;
        bool saysTaken;
        int status;
        bool oncePerDay;
        std::optional<Date> rememberedBefore;
        std::size_t mails;
        bool handedOff;
        bool skipped;
        int exitStatus;
        std::optional<Date> rememberedAfter;
        std::string body; // what the mailer got, when it ran
    };
    const Case cases[] = {
        {"gesendet", false, 0, true, Date{2027, 2, 26}, 1, true, false, 0, listDay, "Liste"},
        {"zum ersten Mal", false, 0, false, std::nullopt, 1, true, false, 0, listDay, "Liste"},
        {"übernommen, Einstellung falsch", true, 78, true, Date{2027, 2, 26}, 1, true, false, 78,
         listDay, "Liste"},
        {"übernommen, später abgelehnt", true, 1, false, Date{2027, 2, 26}, 1, true, false, 1,
         listDay, "Liste"},
        {"nicht übernommen", false, 75, true, Date{2027, 2, 26}, 1, false, false, 75,
         Date{2027, 2, 26}, "Liste"},
        {"heute schon übergeben", false, 0, true, listDay, 0, false, true, 0, listDay, ""},
        {"später vermerkt, Senden", false, 0, false, Date{2027, 3, 5}, 1, true, false, 0,
         Date{2027, 3, 5}, "Liste"},
        {"inzwischen nachgeholt", false, 0, true, Date{2027, 3, 1}, 1, true, false, 0, listDay,
         "neu ab 2027-03-01"},
    };
    for (const bool qt : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (qt ? " (Qt)" : " (poll)"));
            test::TempDir dir;
            const std::string recorder = test::installRecorder(dir.path());
            if (c.saysTaken) {
                dir.write("mailer.taken", "");
            }
            dir.write("mailer.status", std::to_string(c.status));
            const std::string remembered = dir / "wiegenfestbote.gesendet";
            if (c.rememberedBefore) {
                test::writeFile(remembered, isoDate(*c.rememberedBefore) + "\n");
            }
            SendOrder order;
            order.executable = dir / "wiegenfestbote";
            order.mailer = recorder;
            order.recipient = "chef@example.com";
            order.listBytes = "Liste";
            order.sentDayFile = remembered;
            order.listDay = listDay;
            order.lastDayCovered = listDay;
            order.oncePerDay = c.oncePerDay;
            order.composedWith = Date{2027, 2, 26};
            order.recompose = [](std::optional<Date> day) {
                return "neu ab " + (day ? isoDate(*day) : std::string("nie"));
            };
            SendJob job(order);
            if (qt) {
                SendJobDriver driver(job);
                driver.advance();
                ASSERT_TRUE(QTest::qWaitFor([&] { return job.finished(); }, 20000));
            } else {
                runToEnd(job);
            }
            const SendOutcome& outcome = job.outcome();
            EXPECT_EQ(outcome.handedOff, c.handedOff);
            EXPECT_EQ(outcome.skipped, c.skipped);
            EXPECT_EQ(outcome.exitStatus(), c.exitStatus);
            EXPECT_EQ(test::recordedCalls(dir.path()).size(), c.mails);
            if (c.mails > 0) {
                EXPECT_EQ(test::recordedCalls(dir.path())[0].body, c.body);
            }
            EXPECT_EQ(readSentDay(remembered), c.rememberedAfter);
        }
    }
}

} // namespace
} // namespace wfb

namespace wfb {
namespace {

// The outcome below the list stands whole at the window's opening size, also when it takes
// three lines (a queued message's path and reason): the list area gives up the room.
TEST(MainWindow, TheOutcomeOfASendStandsWholeBelowTheList) {
    ProgramFolder folder;
    const std::string line =
        "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: "
        "„/var/lib/wiegenfestbote/outbox/warteschlange/20261211-073000-12345.eml“: Der "
        "Mailserver „smtp://mail.example.com:587“ ist nicht zu erreichen: Der Server nimmt keine "
        "Verbindung an (libcurl: Couldn't connect to server).";
    const std::string said = folder.dir.write("zeile", line + "\n");
    const std::string mailer =
        folder.dir.write("wiegenfestbote-mailer", "#!/bin/sh\ncat '" + said + "'\n");
    std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
    folder.withTemplate("Hallo,\r\n", "belegschaft.mdb", mailer);
    test::BoxWatcher watcher;
    MainWindow window(folder.environment());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int listHeight = window.listEdit->height();
    QTest::mouseClick(window.sendButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.sending(); }, 20000));
    QTest::qWait(50); // the layout follows the new text
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher.boxes().empty());
    EXPECT_EQ(window.statusLine->text().toStdString(), line);
    EXPECT_EQ(window.statusLine->toolTip().toStdString(), line);
    const QFontMetrics metrics(window.statusLine->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, window.statusLine->width(), 10000),
                                              Qt::TextWordWrap, window.statusLine->text());
    EXPECT_GE(needed.height(), 3 * metrics.height()) << "the line fits on fewer lines";
    EXPECT_GE(window.statusLine->height(), needed.height());
    EXPECT_LT(window.listEdit->height(), listHeight);
    // Within the window.
    EXPECT_LE(window.statusLine->geometry().bottom(), window.height());
}

} // namespace
} // namespace wfb
