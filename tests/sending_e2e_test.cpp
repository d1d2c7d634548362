// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, copied into a folder of its own, started the way cron, a timer or a user
// starts it; a recording script stands in for the mailer.

#include "support/installation.h"
#include "support/testdata.h"
#include "support/xserver.h"
#include "system/failure.h"
#include "system/paths.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

const std::string greeting = "Guten Morgen,\r\n\r\nheute haben Geburtstag:\r\n\r\n";

// The list of 11 December 2026 (the date the runs are given) over belegschaft.mdb.
const std::string december11 = greeting + december11List();

// The line an unattended run adds to a list whose start-up failed, for the failure reported in
// the one line on stderr: "Die Geburtstagsliste ist unvollständig: <message>", Windows-1252.
std::string incompleteLine(const std::string& stderrLine) {
    const std::string prefix = "wiegenfestbote: ";
    EXPECT_TRUE(stderrLine.starts_with(prefix) && stderrLine.ends_with("\n")) << stderrLine;
    return cp1252::fromUtf8(
        "Die Geburtstagsliste ist unvollständig: " +
        stderrLine.substr(prefix.size(), stderrLine.size() - prefix.size() - 1));
}

std::vector<std::string> expectedArguments(const Installation& installation,
                                           const std::string& recipient) {
    return {"/s:Geburtstage des Tages", "/b:" + installation.listFile(),
            "/e:noreply@example.com",   "/n:noreply@example.com",
            "/to:" + recipient,         "/sofort"};
}

TEST(UnattendedRunWithoutDisplay, WritesTheListAndStartsTheMailerWithSixArguments) {
    for (const std::string name : {"wiegenfestbote", "wiegenfestbote.exe"}) {
        Installation installation(name);
        installation.standardSettings(greeting);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(installation.waitForCalls(1));
        const auto calls = installation.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, expectedArguments(installation, "chef@example.com"));
        EXPECT_EQ(readFile(installation.listFile()), december11);
        EXPECT_EQ(calls[0].body, december11);
    }
}

TEST(UnattendedRunWithoutDisplay, RecipientWithShellSyntaxIsOneArgumentAndRunsNothing) {
    Installation installation;
    const std::string marker = installation.path("eingeschleust");
    const std::string recipient =
        "chef@example.com; touch " + marker + " $(touch " + marker + "2) `touch " + marker + "3`";
    installation.standardSettings(greeting, recipient);
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_TRUE(installation.waitForCalls(1));
    EXPECT_EQ(installation.calls()[0].arguments, expectedArguments(installation, recipient));
    for (const std::string suffix : {"", "2", "3"}) {
        EXPECT_FALSE(fs::exists(marker + suffix)) << suffix;
    }
}

// Every failure is one line on stderr and the run goes on; the exit status is that of the first
// failure's kind: 66 an input missing, 78 a setting that makes no sense, 1 anything else.
TEST(UnattendedRunWithoutDisplay, ReportsEveryFailureOnStderrAndEndsWithTheStatusOfTheFirst) {
    struct Case {
        const char* what;
        std::function<void(const Installation&)> prepare;
        std::string stderrStart;
        bool listWritten;
        int status;
        long lines;
    };
    const Case cases[] = {
        {"empty mailer: the list is written, nothing started, nothing reported",
         [](const Installation& i) { i.standardSettings(greeting, "a@b.de", ""); }, "", true, 0, 0},
        {"mailer missing",
         [](const Installation& i) { i.standardSettings(greeting, "a@b.de", i.path("fehlt")); },
         "wiegenfestbote: Der Mailer „", true, 1, 1},
        {"mailer not on the PATH",
         [](const Installation& i) {
             i.standardSettings(greeting, "a@b.de", "kein-solcher-mailer");
         },
         "wiegenfestbote: Der Mailer „kein-solcher-mailer“ kann nicht gestartet werden: Er ist "
         "in keinem Verzeichnis des Suchpfads (PATH) zu finden.\n",
         true, 1, 1},
        {"mailer not executable",
         [](const Installation& i) {
             i.standardSettings(greeting);
             fs::permissions(i.recorder(), fs::perms::owner_read | fs::perms::owner_write);
         },
         "wiegenfestbote: Der Mailer „", true, 1, 1},
        {"list file unwritable: a directory stands at its path",
         [](const Installation& i) {
             i.standardSettings(greeting);
             fs::create_directory(i.listFile());
         },
         "wiegenfestbote: Die Listendatei „", false, 1, 1},
        {"template missing: \"memo\" is sent, and no mailer since none was read",
         [](const Installation& i) {
             i.settings("[Option]\ntext=" + i.path("fehlt.txt") + "\nMailer=" + i.recorder() +
                        "\nRCPT=a@b.de\n");
         },
         "wiegenfestbote: Die Vorlage „", true, 66, 1},
        {"no template set",
         [](const Installation& i) { i.settings("[Option]\nMailer=" + i.recorder() + "\n"); },
         "wiegenfestbote: Keine Vorlage eingestellt: ", true, 78, 1},
        {"settings file unreadable: a directory stands at its path",
         [](const Installation& i) { fs::create_directory(replaceExtension(i.program(), ".ini")); },
         "wiegenfestbote: Die Einstellungsdatei „", true, 66, 1},
        {"database missing, then the mailer: the first failure's status",
         [](const Installation& i) {
             i.standardSettings(greeting, "a@b.de", i.path("fehlt"));
             fs::remove(i.path("belegschaft.mdb"));
         },
         "wiegenfestbote: Die Datenbank „", true, 66, 2},
        {"no database set, then the list file: the first failure's status",
         [](const Installation& i) {
             i.settings("[DB]\nMain=\n[Option]\ntext=" + i.path("vorlage.txt") + "\n");
             writeFile(i.path("vorlage.txt"), greeting);
             fs::create_directory(i.listFile());
         },
         "wiegenfestbote: Keine Datenbank eingestellt: ", false, 78, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        c.prepare(installation);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_TRUE(result.err.starts_with(c.stderrStart)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.lines) << result.err;
        EXPECT_EQ(fs::is_regular_file(installation.listFile()), c.listWritten);
        // A mailer that was started has recorded itself before the program ended.
        EXPECT_EQ(installation.calls().size(), 0u);
    }
}

// A mailer script saved on Windows, and a database path with a password in it: the lines say
// which interpreter is missing and why, and show the password nowhere.
TEST(UnattendedRunWithoutDisplay, SaysWhyTheMailerCannotRunAndShowsNoPassword) {
    Installation installation;
    const std::string mailer =
        installation.script("mailer-von-windows", "#!/bin/sh\r\necho hallo\r\n");
    writeFile(installation.path("vorlage.txt"), greeting);
    installation.settings("[DB]\nMain=http://admin:Sesam-0815@server/fehlt.mdb\nPass=Sesam-0815\n"
                          "[Option]\ntext=" +
                          installation.path("vorlage.txt") + "\nMailer=" + mailer +
                          "\nRCPT=a@b.de\n");
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 66);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_EQ(result.err.find("Sesam-0815"), std::string::npos) << result.err;
    EXPECT_TRUE(
        result.err.starts_with("wiegenfestbote: Die Datenbank „http://***@server/fehlt.mdb“"))
        << result.err;
    EXPECT_NE(result.err.find("wiegenfestbote: Der Mailer „" + mailer +
                              "“ kann nicht gestartet werden: Die Datei ist da, aber der "
                              "Interpreter „/bin/sh“, den ihre erste Zeile („#!/bin/sh“) nennt, "
                              "wird nicht gefunden: Die erste Zeile endet mit CR LF"),
              std::string::npos)
        << result.err;
    // The list says it is incomplete, with the database's message as on stderr.
    EXPECT_EQ(readFile(installation.listFile()),
              greeting + incompleteLine(result.err.substr(0, result.err.find('\n') + 1)) + "\r\n");
}

TEST(UnattendedRunWithoutDisplay, MissingTemplateSendsMemo) {
    Installation installation;
    installation.settings("[Option]\ntext=" + installation.path("fehlt.txt") + "\n");
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 66);
    EXPECT_EQ(result.err, "wiegenfestbote: Die Vorlage „" + installation.path("fehlt.txt") +
                              "“ kann nicht gelesen werden: Datei oder Verzeichnis nicht "
                              "gefunden.\n");
    // Nobody saw a box: the list says that it is not whole, with the message of stderr.
    EXPECT_EQ(readFile(installation.listFile()), "memo\r\n" + incompleteLine(result.err));
}

TEST(UnattendedRunWithoutDisplay, DamagedDatabaseIsOneLineOfItsOwn) {
    // One byte changed in a copy of belegschaft.mdb: libmdb has its own English warnings for
    // both, which must not reach stderr beside the program's line. A damaged catalog leaves no
    // list; a damaged row (Neumann's, who has no first name) leaves the others listed.
    const std::string damaged = "Die Datenbank „@“ ist beschädigt: ";
    const std::tuple<std::size_t, char, std::string, std::string> cases[] = {
        {8720, '\xE8', damaged + "Das Verzeichnis ihrer Tabellen (MSysObjects) ist nicht lesbar",
         ""},
        {110305, 'c',
         "In der Tabelle „u_fahrer“ der Datenbank „@“ ist eine Zeile nicht lesbar und fehlt in "
         "der Liste: die 4. Zeile hat in der Spalte „Nachname“ einen unlesbaren Wert",
         "Petra Abel (030 998877): 35 Jahre\r\n\r\nJ\xFCrgen M\xFCller (089 123456): 46 "
         "Jahre\r\n\r\nKlaus Zimmermann (0171 2345678): 60 Jahre\r\n\r\n"},
    };
    for (auto [offset, byte, what, listed] : cases) {
        Installation installation;
        installation.standardSettings(greeting);
        what.replace(what.find('@'), 1, installation.path("belegschaft.mdb"));
        std::string database = readFile(installation.path("belegschaft.mdb"));
        database[offset] = byte;
        writeFile(installation.path("belegschaft.mdb"), database);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.err.starts_with("wiegenfestbote: " + what)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
        // The template went out with the birthday lines that could be read, and with the line
        // that says the list is not whole.
        ASSERT_TRUE(installation.waitForCalls(1));
        EXPECT_EQ(installation.calls()[0].body,
                  greeting + listed + incompleteLine(result.err) + "\r\n");
    }
}

TEST(UnattendedRunWithoutDisplay, OnlyExactlyGoRunsWithoutDisplay) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"/GO"}, {"/go", "x"}, {"go"}}) {
        Installation installation;
        installation.standardSettings(greeting);
        const ProcessResult result = installation.run(arguments, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.err.starts_with("wiegenfestbote: Kein Bildschirm:")) << result.err;
        EXPECT_NE(result.err.find("/go"), std::string::npos);
        EXPECT_FALSE(fs::exists(installation.listFile()));
        EXPECT_EQ(installation.calls().size(), 0u);
    }
}

TEST(UnattendedRunWithoutDisplay, GoWrittenInQuotesIsGo) {
    Installation installation;
    installation.standardSettings(greeting);
    // The shell takes the quotes off, as the command line of a scheduler does.
    const ProcessResult result =
        runProcess({"/bin/sh", "-c", "\"$0\" \"/go\"", installation.program()},
                   atFixedTime(installation.withoutDisplay()));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_TRUE(installation.waitForCalls(1));
    EXPECT_EQ(installation.calls()[0].body, december11);
}

TEST(UnattendedRunWithoutDisplay, SettingsLieBesideTheRealExecutableBehindALink) {
    Installation installation;
    installation.standardSettings(greeting);
    TempDir elsewhere;
    const std::string link = elsewhere / "wfb";
    fs::create_symlink(installation.program(), link);
    const ProcessResult result =
        runProcess({link, "/go"}, atFixedTime(installation.withoutDisplay()));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(readFile(installation.listFile()).starts_with(greeting));
    EXPECT_FALSE(fs::exists(elsewhere / "wfb.txt"));
}

// [Option] Absender names the sender the mailer is told, as address and as name; without it
// (or empty) the mailer is told the address built in.
TEST(UnattendedRunWithoutDisplay, SenderFromTheSettingsOrTheOneBuiltIn) {
    const std::pair<std::string, std::string> cases[] = {
        {"Absender=geburtstage@firma.de\r\n", "geburtstage@firma.de"},
        {"absender = \"geburtstage@firma.de\"\r\n", "geburtstage@firma.de"},
        {"Absender=\r\n", "noreply@example.com"},
        {"", "noreply@example.com"},
    };
    for (const auto& [line, sender] : cases) {
        SCOPED_TRACE(line);
        Installation installation;
        installation.standardSettings(greeting);
        installation.settings(readFile(installation.path("wiegenfestbote.ini")) + line);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_TRUE(installation.waitForCalls(1));
        std::vector<std::string> expected = expectedArguments(installation, "chef@example.com");
        expected[2] = "/e:" + sender;
        expected[3] = "/n:" + sender;
        EXPECT_EQ(installation.calls()[0].arguments, expected);
    }
}

// A settings file brought from Windows names the database the Windows way; the file of that
// name beside the program is read, whatever the drive, share or folder.
TEST(UnattendedRunWithoutDisplay, DatabasePathFromWindowsFallsBackToTheFileBesideTheProgram) {
    for (const std::string main : {"D:\\Daten\\personal.mdb", "\\\\server\\Personal\\personal.mdb",
                                   "Daten\\personal.mdb", "D:/Daten/personal.mdb"}) {
        SCOPED_TRACE(main);
        Installation installation;
        installation.standardSettings(greeting);
        fs::rename(installation.path("belegschaft.mdb"), installation.path("personal.mdb"));
        installation.settings(
            "[DB]\r\nMain=" + main + "\r\n[Option]\r\ntext=" + installation.path("vorlage.txt") +
            "\r\nMailer=" + installation.recorder() + "\r\nRCPT=chef@example.com\r\n");
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(installation.listFile()), december11);
    }
}

// The program itself links no Qt: a machine that only runs the daily job needs none of it.
TEST(WindowLibrary, TheProgramLinksNoQt) {
    const ProcessResult ldd = runProcess({"/usr/bin/ldd", WFB_PROGRAM});
    ASSERT_EQ(ldd.exitStatus, 0) << ldd.err;
    EXPECT_NE(ldd.out.find("libmdb"), std::string::npos) << ldd.out;
    EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
}

// With a display but without the window's library, the program says which file it could not
// load; the daily run then goes on without a window, and the list still goes out.
TEST(WindowLibrary, MissingLibraryIsReportedAndTheDailyRunGoesOnWithoutIt) {
    // A display that answers: only a missing library keeps the window from opening.
    const XServer x;
    for (const bool go : {false, true}) {
        SCOPED_TRACE(go ? "/go" : "no arguments");
        Installation installation;
        installation.standardSettings(greeting);
        fs::remove(installation.path("wiegenfestbote-gui.so"));
        ProcessOptions options = installation.withoutDisplay();
        options.environment["DISPLAY"] = x.display();
        const ProcessResult result = installation.run(
            go ? std::vector<std::string>{"/go"} : std::vector<std::string>{}, options);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.err.starts_with("wiegenfestbote: Das Programmfenster „" +
                                           installation.path("wiegenfestbote-gui.so") +
                                           "“ kann nicht geladen werden: "))
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        if (go) {
            ASSERT_TRUE(installation.waitForCalls(1));
            EXPECT_EQ(installation.calls()[0].body, december11);
        } else {
            EXPECT_FALSE(fs::exists(installation.listFile()));
        }
    }
}

// /pruefen says "ok" to a mailer exactly when /go can start it: the same start checks, and for a
// file that cannot be run the same reason in both.
TEST(CheckAndRunAgree, TheMailerThatCannotStartIsNamedAlikeByBoth) {
    struct Case {
        std::string what;
        std::string script; // the mailer file's content
        std::string reason; // after "kann nicht gestartet werden: "; empty: it starts
    };
    const Case cases[] = {
        {"a script with Unix line ends", "#!/bin/sh\nexit 0\n", ""},
        {"a first line ending in CR LF", "#!/bin/sh\r\nexit 0\r\n",
         "Die Datei ist da, aber der Interpreter „/bin/sh“, den ihre erste Zeile („#!/bin/sh“) "
         "nennt, wird nicht gefunden: Die erste Zeile endet mit CR LF"},
        {"an interpreter that is not there", "#!/usr/bin/gibtesnicht\n",
         "Die Datei ist da, aber der Interpreter „/usr/bin/gibtesnicht“"},
        {"no first line naming an interpreter", "exit 0\n",
         "Das Programm hat kein ausführbares Format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        const std::string mailer = installation.script("mailer-skript", c.script);
        installation.standardSettings(greeting, "chef@example.com", mailer);
        const ProcessResult check = installation.run({"/pruefen"}, installation.withoutDisplay());
        const ProcessResult go = installation.run({"/go"}, installation.withoutDisplay());
        const std::string checkLine = "Mailer " + wfb::quoted(mailer) + ": ";
        const std::string failure =
            "Der Mailer " + wfb::quoted(mailer) + " kann nicht gestartet werden: " + c.reason;
        if (c.reason.empty()) {
            EXPECT_NE(check.out.find(checkLine + "ok\n"), std::string::npos) << check.out;
            EXPECT_EQ(go.exitStatus, 0) << go.err;
            continue;
        }
        EXPECT_EQ(check.exitStatus, 1);
        EXPECT_NE(check.out.find(checkLine + failure), std::string::npos) << check.out;
        EXPECT_EQ(go.exitStatus, 1);
        EXPECT_NE(go.err.find("wiegenfestbote: " + failure), std::string::npos) << go.err;
    }
}

// /pruefen writes the list file as a send does, and leaves it as it was: a file that is there
// keeps its content, one that was not there is not there afterwards, and a link in its place (a
// package's data folder) stays a link. A list file that cannot be written fails the check.
TEST(CheckAndRunAgree, TheListFileIsCheckedByWritingItAsASendDoes) {
    struct Case {
        std::string what;
        std::function<void(const Installation&)> prepare;
        bool holds;
    };
    const Case cases[] = {
        {"no list file yet", [](const Installation&) {}, true},
        {"last morning's list",
         [](const Installation& i) { writeFile(i.listFile(), "Liste von gestern"); }, true},
        {"a link to a data folder, before the first send",
         [](const Installation& i) {
             fs::create_directory(i.path("daten"));
             fs::create_symlink(i.path("daten/liste.txt"), i.listFile());
         },
         true},
        {"a folder in its place", [](const Installation& i) { fs::create_directory(i.listFile()); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        installation.standardSettings(greeting);
        c.prepare(installation);
        const bool existed = fs::exists(installation.listFile());
        const std::string before = existed && fs::is_regular_file(installation.listFile())
                                       ? readFile(installation.listFile())
                                       : "";
        const bool link = fs::is_symlink(installation.listFile());
        const ProcessResult check = installation.run({"/pruefen"}, installation.withoutDisplay());
        const std::string line = "Listendatei " + wfb::quoted(installation.listFile()) + ": ";
        EXPECT_NE(check.out.find(line + (c.holds ? "ok\n" : "Die Listendatei ")), std::string::npos)
            << check.out;
        EXPECT_EQ(fs::exists(installation.listFile()), existed);
        EXPECT_EQ(fs::is_symlink(installation.listFile()), link);
        if (existed && fs::is_regular_file(installation.listFile())) {
            EXPECT_EQ(readFile(installation.listFile()), before);
        }
        EXPECT_TRUE(installation.calls().empty());
    }
}

// Under a real X server: the window opens, sends on "Senden", and the /go run ends by itself.
class UnderX : public ::testing::Test {
protected:
    XServer x;
    TempDir runtime;

    ProcessOptions onDisplay() const { return atFixedTime(x.programOptions(runtime.path())); }

    // The error box beside the main window (another visible window of the same title), once it
    // is there; empty when it does not come.
    std::string waitForBox(const std::string& mainWindow, bool wait = true) const {
        std::string box;
        waitFor(
            [&] {
                std::istringstream found(
                    x.xdotool({"search", "--onlyvisible", "--name", "^Wiegenfestbote$"}));
                for (std::string id; std::getline(found, id);) {
                    if (!id.empty() && id != mainWindow) {
                        box = id;
                    }
                }
                return !box.empty() || !wait;
            },
            std::chrono::seconds(20));
        return box;
    }

    // The visible main window, once it is there.
    std::string waitForWindow() const {
        return x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wiegenfestbote$"});
    }
};

TEST_F(UnderX, GoSendsAndEndsByItself) {
    Installation installation;
    installation.standardSettings(greeting);
    const ProcessResult result = installation.run({"/go"}, onDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_TRUE(installation.waitForCalls(1));
    EXPECT_EQ(installation.calls()[0].arguments,
              expectedArguments(installation, "chef@example.com"));
}

TEST_F(UnderX, SendenSendsEachTimeItIsPressed) {
    Installation installation;
    installation.standardSettings(greeting);
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(fs::exists(installation.listFile()));
    for (std::size_t press = 1; press <= 2; ++press) {
        x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
        ASSERT_TRUE(installation.waitForCalls(press)) << press;
    }
    EXPECT_TRUE(readFile(installation.listFile()).starts_with(greeting));
    EXPECT_FALSE(program.wait(std::chrono::milliseconds(0)).has_value()) << "window closed";
}

TEST_F(UnderX, GoAfterAFailedStartShowsTheBoxThenSendsMemo) {
    Installation installation;
    installation.settings("[Option]\ntext=" + installation.path("fehlt.txt") +
                          "\nMailer=" + installation.recorder() + "\n");
    BackgroundProcess program(installation.command({"/go"}), onDisplay());
    // The box carries the program's title too; it is the only window until it is dismissed.
    const std::string box = waitForWindow();
    ASSERT_FALSE(box.empty());
    EXPECT_FALSE(fs::exists(installation.listFile()));
    x.xdotool({"key", "--window", box, "Return"});
    EXPECT_EQ(program.wait(std::chrono::seconds(20)), 0);
    EXPECT_EQ(readFile(installation.listFile()), "memo");
    EXPECT_TRUE(installation.calls().empty());
}

// A mailer that fails: "Senden" shows the error box, and the window stays for another try.
TEST_F(UnderX, SendenWithAMailerThatFailsShowsTheBox) {
    Installation installation;
    const std::string mailer = installation.script(
        "scheitert", "#!/bin/sh\necho 'wiegenfestbote-mailer: abgelehnt' >&2\nexit 1\n");
    installation.standardSettings(greeting, "chef@example.com", mailer);
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
    const std::string box = waitForBox(window);
    ASSERT_FALSE(box.empty());
    x.xdotool({"key", "--window", box, "Return"});
    EXPECT_TRUE(waitFor([&] { return waitForBox(window, false).empty(); }));
    EXPECT_FALSE(program.wait(std::chrono::milliseconds(300)).has_value()) << "window closed";
    EXPECT_TRUE(readFile(installation.listFile()).starts_with(greeting));
}

// /go whose mailer fails: the window stays open with the box; closed by the user later, the
// program ends with the failure's status.
TEST_F(UnderX, GoAfterAFailedSendStaysOpenAndEndsNonZero) {
    Installation installation;
    const std::string mailer = installation.script(
        "scheitert", "#!/bin/sh\necho 'wiegenfestbote-mailer: abgelehnt' >&2\nexit 1\n");
    installation.standardSettings(greeting, "chef@example.com", mailer);
    BackgroundProcess program(installation.command({"/go"}), onDisplay());
    // The window and, made after it, the box.
    std::vector<std::string> windows;
    ASSERT_TRUE(waitFor([&] {
        std::istringstream found(
            x.xdotool({"search", "--onlyvisible", "--name", "^Wiegenfestbote$"}));
        windows.clear();
        for (std::string id; std::getline(found, id);) {
            windows.push_back(id);
        }
        return windows.size() == 2;
    })) << windows.size()
        << " windows";
    std::sort(windows.begin(), windows.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a) < std::stoul(b);
    });
    const std::string window = windows[0], box = windows[1];
    x.xdotool({"key", "--window", box, "Return"});
    EXPECT_TRUE(waitFor([&] { return waitForBox(window, false).empty(); }));
    EXPECT_FALSE(program.wait(std::chrono::milliseconds(500)).has_value()) << "window closed";
    // Qt may pass over a close that comes while the box is still going away: asked again, as a
    // user would click again.
    std::optional<int> status;
    for (int attempt = 0; attempt < 20 && !status; ++attempt) {
        x.closeWindow(window);
        status = program.wait(std::chrono::seconds(1));
    }
    EXPECT_EQ(status, 1);
}

// Closed right after "Senden": the window goes, the program stays until its mailer has ended (so
// the mail goes out and the next send waits for it), then ends by itself. The mailer ends only
// once the test lets it, after the window is gone.
TEST_F(UnderX, ClosedWhileSendingEndsOnceTheMailerHasEnded) {
    Installation installation;
    const std::string read = installation.path("gelesen");
    const std::string go = installation.path("weiter");
    const std::string mailer = installation.script(
        "langsam", "#!/bin/sh\nwhile [ ! -e '" + go +
                       "' ]; do sleep 0.05; done\ncp \"${2#/b:}\" '" + read + "'\n");
    installation.standardSettings(greeting, "chef@example.com", mailer);
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window = waitForWindow();
    ASSERT_FALSE(window.empty());
    x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
    ASSERT_TRUE(waitFor([&] { return fs::exists(installation.listFile()); }));
    // Qt may pass over a close that comes while it is busy: asked again, as a user would click
    // again.
    bool gone = false;
    for (int attempt = 0; attempt < 20 && !gone; ++attempt) {
        x.closeWindow(window);
        gone = waitFor(
            [&] {
                return x.xdotool({"search", "--onlyvisible", "--name", "^Wiegenfestbote$"}).empty();
            },
            std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(gone) << "the window stayed";
    EXPECT_FALSE(program.wait(std::chrono::milliseconds(200)).has_value())
        << "the program ended before its mailer";
    writeFile(go, "");
    EXPECT_EQ(program.wait(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(readFile(read).starts_with(greeting));
}

// A window opened in the evening and left open: the next morning another run has sent that day's
// list. "Senden" asks first; the list sent as it stands or composed afresh, the day remembered
// stays the morning's.
TEST_F(UnderX, SendenOnAListOfYesterdayAsksAndTheDayRememberedStays) {
    struct Case {
        std::string key; // the answer, by its button's mnemonic
        std::string body;
    };
    const std::string december10 = greeting + "Keine Geburtstage am heutigen Tag.\r\n";
    const Case cases[] = {{"alt+s", ""}, {"alt+n", december11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Installation installation;
        installation.standardSettings(greeting);
        const std::string ini = replaceExtension(installation.program(), ".ini");
        writeFile(ini, readFile(ini) + "Nachholen=3\r\n");
        const std::string remembered = installation.path("wiegenfestbote.gesendet");
        writeFile(remembered, "2026-12-10\n");
        // The clock read from a file each time, so that the night can pass.
        const std::string clock = installation.path("uhr");
        writeFile(clock, "@2026-12-10 18:00:00\n");
        ProcessOptions options = onDisplay();
        options.environment.erase("FAKETIME");
        options.environment["FAKETIME_TIMESTAMP_FILE"] = clock;
        options.environment["FAKETIME_NO_CACHE"] = "1";
        BackgroundProcess program(installation.command({}), options);
        const std::string window = waitForWindow();
        ASSERT_FALSE(window.empty());
        writeFile(clock, "@2026-12-11 07:30:00\n");
        writeFile(remembered, "2026-12-11\n");

        x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
        const std::string box = waitForBox(window);
        ASSERT_FALSE(box.empty()) << "no question";
        EXPECT_TRUE(installation.calls().empty());
        x.xdotool({"key", "--window", box, c.key});
        ASSERT_TRUE(installation.waitForCalls(1));
        const std::string body = installation.calls()[0].body;
        if (c.body.empty()) {
            // As it stood: the evening's list of 10 December.
            EXPECT_EQ(body, december10) << body;
        } else {
            EXPECT_EQ(body, c.body);
        }
        EXPECT_TRUE(waitFor([&] { return waitForBox(window, false).empty(); }));
        EXPECT_EQ(readFile(remembered), "2026-12-11\n");
    }
}

// SIGTERM to the window's program while its mailer runs (a logout): the window goes, and the
// program ends as soon as the mailer has said it has the list (at once when it has said so
// already), with the day remembered; the mailer goes on by itself.
TEST_F(UnderX, EndedWhileItsMailerRunsTheWindowRemembersTheDayFirst) {
    for (const bool takenBeforeTheSignal : {true, false}) {
        SCOPED_TRACE(takenBeforeTheSignal ? "taken before the signal" : "taken after it");
        Installation installation;
        const std::string go = installation.path("weiter");
        const std::string started = installation.path("gestartet");
        const std::string read = installation.path("gelesen");
        const std::string wait = "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n";
        const std::string taken = "echo taken >&$WIEGENFESTBOTE_UEBERGABE_FD\n";
        const std::string mailer = installation.script(
            "langsam", "#!/bin/sh\n" + std::string(takenBeforeTheSignal ? taken : "") + ": > '" +
                           started + "'\n" + wait + (takenBeforeTheSignal ? "" : taken) +
                           "cp \"${2#/b:}\" '" + read + "'\n");
        installation.standardSettings(greeting, "chef@example.com", mailer);
        const std::string ini = replaceExtension(installation.program(), ".ini");
        writeFile(ini, readFile(ini) + "Nachholen=3\r\n");
        const std::string remembered = installation.path("wiegenfestbote.gesendet");
        writeFile(remembered, "2026-12-10\n");
        BackgroundProcess program(installation.command({}), onDisplay());
        const std::string window = waitForWindow();
        ASSERT_FALSE(window.empty());
        x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
        ASSERT_TRUE(waitFor([&] { return fs::exists(started); }));
        ::kill(program.pid(), SIGTERM);
        if (!takenBeforeTheSignal) {
            EXPECT_TRUE(waitFor([&] {
                return x.xdotool({"search", "--onlyvisible", "--name", "^Wiegenfestbote$"}).empty();
            }));
            EXPECT_FALSE(program.wait(std::chrono::milliseconds(300)).has_value())
                << "ended before the mailer took the list";
            EXPECT_EQ(readFile(remembered), "2026-12-10\n");
            writeFile(go, "");
        }
        EXPECT_EQ(program.wait(std::chrono::seconds(20)), 0);
        EXPECT_EQ(readFile(remembered), "2026-12-11\n");
        writeFile(go, "");
        ASSERT_TRUE(waitFor([&] { return fs::exists(read); }));
        EXPECT_EQ(readFile(read), december11);
    }
}

TEST_F(UnderX, OtherArgumentsThanGoWaitForTheUser) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/GO"}, {"/go", "x"}}) {
        Installation installation;
        installation.standardSettings(greeting);
        BackgroundProcess program(installation.command(arguments), onDisplay());
        ASSERT_FALSE(waitForWindow().empty());
        EXPECT_FALSE(program.wait(std::chrono::milliseconds(300)).has_value());
        EXPECT_FALSE(fs::exists(installation.listFile()));
        EXPECT_EQ(installation.calls().size(), 0u);
    }
}

} // namespace
} // namespace wfb::test
