// SPDX-License-Identifier: GPL-3.0-or-later
// The real program waiting for the mailer it starts: the real mailer against a mail server on
// loopback (aiosmtpd), script mailers that fail, runs killed with their PID namespace, displays
// that are named but not there, and sends that run at the same time.

#include "support/installation.h"
#include "support/testdata.h"
#include "system/failure.h"
#include "system/paths.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

const std::string greeting = "Guten Morgen,\r\n\r\nheute haben Geburtstag:\r\n\r\n";
const std::string python = "/usr/bin/python3";
const std::string mailerScripts = WFB_MAILER_TEST_SCRIPTS;

// The test mail server (tests/mailer/smtpserver.py) on a free loopback port, while it lives.
class MailServer {
public:
    explicit MailServer(const TempDir& dir, std::vector<std::string> options = {})
        : store_(dir / ("store" + std::to_string(++count_))) {
        fs::create_directories(store_);
        const std::string ready = store_ + ".port";
        std::vector<std::string> argv = {
            python, "-I", mailerScripts + "/smtpserver.py", "--store", store_, "--ready", ready};
        argv.insert(argv.end(), options.begin(), options.end());
        server_ = std::make_unique<BackgroundProcess>(argv);
        if (!waitFor([&] { return fs::exists(ready); }, std::chrono::seconds(60))) {
            throw std::runtime_error("the test mail server did not start");
        }
        port_ = std::stoi(readFile(ready));
    }
    int port() const { return port_; }
    // The data of every message it accepted, in order.
    std::vector<std::string> received() const {
        std::vector<std::string> messages;
        for (int n = 1; fs::exists(store_ + "/" + std::to_string(n) + ".envelope"); ++n) {
            messages.push_back(readFile(store_ + "/" + std::to_string(n) + ".eml"));
        }
        return messages;
    }
    bool holdingData() const { return fs::exists(store_ + "/holding"); }

private:
    static inline int count_ = 0;
    std::string store_;
    std::unique_ptr<BackgroundProcess> server_;
    int port_ = 0;
};

// The body of a message as a mail program shows it (UTF-8), read by tests/mailer/mailcheck.py.
std::string bodyOf(const std::string& message, const TempDir& scratch) {
    const std::string file = scratch.write("nachricht.eml", message);
    const ProcessResult result =
        runProcess({python, "-I", mailerScripts + "/mailcheck.py", file, scratch / "body"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return readFile(scratch / "body");
}

// The real mailer beside the program, set to send through the server.
void useRealMailer(const Installation& installation, int port, const std::string& more = "") {
    const std::string mailer = installation.path("wiegenfestbote-mailer");
    fs::copy_file(WFB_MAILER_PROGRAM, mailer, fs::copy_options::overwrite_existing);
    writeFile(installation.path("wiegenfestbote-mailer.ini"),
              "[SMTP]\nServer=smtp://127.0.0.1:" + std::to_string(port) +
                  "\nStartTLS=no\nTimeout=20\n" + more);
    installation.standardSettings(greeting, "chef@example.com", mailer);
}

std::string withoutPrefix(const std::string& line) {
    return line.substr(std::string("wiegenfestbote: ").size());
}

// A systemd service's main process ends: every process left in its cgroup is killed. A PID
// namespace whose first process ends does the same. The run waits for its mailer, so the mail
// still arrives when the server is slow to take it.
TEST(TheRunWaitsForItsMailer, MailArrivesWhenEverythingIsKilledAtTheRunsEnd) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "unshare --pid needs root here";
    }
    TempDir dir;
    MailServer server(dir, {"--hold-data", "1.5"});
    Installation installation;
    useRealMailer(installation, server.port());
    const ProcessResult result = runProcess(
        {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", installation.program(), "/go"},
        atFixedTime(installation.withoutDisplay()));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(bodyOf(received[0], dir), cp1252::toUtf8(greeting + december11List()));
}

// The run ends with 0 only when the mailer did; the mailer's own lines come first on stderr,
// then the program's line naming the mailer and its status.
TEST(TheRunWaitsForItsMailer, ItsStatusIsTheMailersOutcome) {
    struct Case {
        std::string script;
        int status;
        std::string mailerSays;
        std::string programSays; // after "Der Mailer „…“ "
    };
    const Case cases[] = {
        {"echo 'Gesendet an chef@example.com'\nexit 0", 0, "", ""},
        {"echo 'wiegenfestbote-mailer: Warnung' >&2\nexit 0", 0, "wiegenfestbote-mailer: Warnung\n",
         ""},
        {"echo 'wiegenfestbote-mailer: Der Server lehnt ab' >&2\nexit 1", 1,
         "wiegenfestbote-mailer: Der Server lehnt ab\n", "meldet einen Fehler (Exit-Status 1)"},
        {"echo 'wiegenfestbote-mailer: Keine Verbindung' >&2\necho 'zweite Zeile' >&2\nexit 75", 75,
         "wiegenfestbote-mailer: Keine Verbindung\nzweite Zeile\n",
         "meldet einen vorübergehenden Fehler (Exit-Status 75); der nächste Lauf versucht es "
         "erneut."},
        {"exit 3", 1, "", "meldet einen Fehler (Exit-Status 3)"},
        {"kill -KILL $$", 1, "", "wurde durch das Signal 9 (SIGKILL) beendet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Installation installation;
        const std::string mailer =
            installation.script("mailer-skript", "#!/bin/sh\n" + c.script + "\n");
        installation.standardSettings(greeting, "chef@example.com", mailer);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.err, c.programSays.empty()
                                  ? c.mailerSays
                                  : c.mailerSays + "wiegenfestbote: Der Mailer " +
                                        wfb::quoted(mailer) + " " + c.programSays + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(installation.listFile()), greeting + december11List());
    }
}

// Started by a parent that ignores SIGCHLD (the setting survives exec): the mailer's status is
// still the run's.
TEST(TheRunWaitsForItsMailer, ASigchldIgnoredByTheParentHidesNoStatus) {
    Installation installation;
    const std::string mailer =
        installation.script("mailer-skript", "#!/bin/sh\nsleep 0.2\nexit 1\n");
    installation.standardSettings(greeting, "chef@example.com", mailer);
    const ProcessResult result =
        runProcess({"/usr/bin/python3", "-c",
                    "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
                    "os.execv(sys.argv[1], sys.argv[1:])",
                    installation.program(), "/go"},
                   atFixedTime(installation.withoutDisplay()));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "wiegenfestbote: Der Mailer " + wfb::quoted(mailer) +
                              " meldet einen Fehler (Exit-Status 1)\n");
}

// The mailer gets standard input, output and error and, at the descriptor its environment names,
// the pipe on which it says it has taken the list: not the database the program read, not the
// lock on the program's folder.
TEST(TheRunWaitsForItsMailer, NoDescriptorOfTheProgramLeaksIntoTheMailer) {
    Installation installation;
    const std::string mailer = installation.script(
        "mailer-skript",
        "#!/usr/bin/python3 -I\nimport os, sys\n"
        "seen = []\n"
        "for f in sorted(os.listdir('/proc/self/fd'), key=int):\n"
        "    try:\n        seen.append(f + ' ' + os.readlink('/proc/self/fd/' + f))\n"
        "    except OSError:\n        seen.append(f + ' -')\n"
        "open(os.path.join(os.path.dirname(sys.argv[0]), 'fds'), 'w')"
        ".write('\\n'.join(seen) + '\\n')\n"
        "open(os.path.join(os.path.dirname(sys.argv[0]), 'variable'), 'w')"
        ".write(os.environ.get('WIEGENFESTBOTE_UEBERGABE_FD', '-'))\n");
    installation.standardSettings(greeting, "chef@example.com", mailer);
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::istringstream lines(readFile(installation.path("fds")));
    std::vector<std::string> open;
    for (std::string line; std::getline(lines, line);) {
        // libfaketime, preloaded into the mailer too, opens its clock's shared memory there.
        if (std::stoi(line) > 2 && !line.ends_with(" -") &&
            line.find("/dev/shm/faketime") == std::string::npos) {
            open.push_back(line);
        }
    }
    ASSERT_EQ(open.size(), 1u) << readFile(installation.path("fds"));
    EXPECT_TRUE(open[0].starts_with("3 pipe:")) << open[0];
    EXPECT_EQ(readFile(installation.path("variable")), "3");
}

// A database that cannot be read, and nobody to see a box: the mail says the list is not whole.
TEST(TheRunWaitsForItsMailer, AnIncompleteListSaysSoInTheMail) {
    TempDir dir;
    MailServer server(dir);
    Installation installation;
    useRealMailer(installation, server.port());
    fs::remove(installation.path("belegschaft.mdb"));
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 66);
    ASSERT_TRUE(result.err.starts_with("wiegenfestbote: Die Datenbank „")) << result.err;
    const std::string message = withoutPrefix(result.err.substr(0, result.err.find('\n')));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(bodyOf(received[0], dir), cp1252::toUtf8(greeting) +
                                            "Die Geburtstagsliste ist unvollständig: " + message +
                                            "\r\n");
}

// A display that is named but does not answer, or a Qt platform that cannot start: the daily run
// goes on without a window (no abort, no core dump); without /go the program says it needs a
// display.
TEST(NoDisplayThatAnswers, TheDailyRunGoesOnWithoutAWindow) {
    // A display number nobody uses here.
    int unused = 4711;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) {
        ++unused;
    }
    const std::string dead = ":" + std::to_string(unused);
    using Environment = std::map<std::string, std::optional<std::string>>;
    const std::pair<const char*, Environment> cases[] = {
        {"DISPLAY names a display that is not there", {{"DISPLAY", dead}}},
        {"QT_QPA_PLATFORM=xcb without a display", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"QT_QPA_PLATFORM=xcb and a display that is not there",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}}},
        {"WAYLAND_DISPLAY names a display that is not there", {{"WAYLAND_DISPLAY", "nirgends-0"}}},
        {"QT_QPA_PLATFORM names a platform Qt does not have",
         {{"QT_QPA_PLATFORM", "gibtsnicht"}, {"DISPLAY", dead}}},
    };
    for (const auto& [what, environment] : cases) {
        SCOPED_TRACE(what);
        for (const bool go : {true, false}) {
            Installation installation;
            installation.standardSettings(greeting);
            ProcessOptions options = installation.withoutDisplay();
            TempDir runtime;
            options.environment["XDG_RUNTIME_DIR"] = runtime.path();
            for (const auto& [name, value] : environment) {
                options.environment[name] = value;
            }
            const ProcessResult result = installation.run(
                go ? std::vector<std::string>{"/go"} : std::vector<std::string>{}, options);
            if (go) {
                EXPECT_EQ(result.exitStatus, 0) << result.err;
                EXPECT_EQ(result.err, "");
                ASSERT_EQ(installation.calls().size(), 1u);
                EXPECT_EQ(installation.calls()[0].body, greeting + december11List());
            } else {
                EXPECT_EQ(result.exitStatus, 1) << result.err;
                EXPECT_TRUE(result.err.starts_with("wiegenfestbote: Kein Bildschirm: Das Fenster "
                                                   "kann nicht geöffnet werden, da "))
                    << result.err;
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                EXPECT_FALSE(fs::exists(installation.listFile()));
            }
        }
    }
}

// Two sends at the same moment from one installation, with different lists: each mail carries
// its own list, never the other's. The mailer reads the list file a moment after its start, as
// a real one does after reading its settings.
TEST(SendsAtTheSameTime, EachMailCarriesItsOwnText) {
    Installation installation;
    const std::string mailer = installation.script(
        "mailer-skript", "#!/bin/sh\nsleep 0.2\nfor a in \"$@\"; do case \"$a\" in /b:*) "
                         "cp \"${a#/b:}\" \"$(dirname \"$0\")/bodies/$$\" ;; esac; done\n");
    fs::create_directory(installation.path("bodies"));
    installation.standardSettings(greeting, "chef@example.com", mailer);
    const std::string december11 = greeting + december11List();
    const std::string february28 = greeting + "Keine Geburtstage am heutigen Tag.\r\n";
    constexpr int pairs = 10;
    for (int pair = 0; pair < pairs; ++pair) {
        ProcessResult first, second;
        std::thread other([&] {
            second = runProcess(installation.command({"/go"}),
                                atFixedTime(installation.withoutDisplay(), "2027-02-28 07:30:00"));
        });
        first = installation.run({"/go"}, installation.withoutDisplay());
        other.join();
        EXPECT_EQ(first.exitStatus, 0) << first.err;
        EXPECT_EQ(second.exitStatus, 0) << second.err;
    }
    int ofDecember = 0, ofFebruary = 0;
    for (const auto& entry : fs::directory_iterator(installation.path("bodies"))) {
        const std::string body = readFile(entry.path());
        ofDecember += body == december11;
        ofFebruary += body == february28;
    }
    EXPECT_EQ(ofDecember, pairs);
    EXPECT_EQ(ofFebruary, pairs);
}

// The .eml files in a folder of the mailer's outbox.
std::vector<std::string> queued(const Installation& installation, const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(installation.path("outbox/" + folder), error)) {
        if (entry.path().extension() == ".eml") {
            files.push_back(entry.path());
        }
    }
    return files;
}

const std::string december11Mail = greeting + december11List();
const std::string february28List = greeting + "Keine Geburtstage am heutigen Tag.\r\n";

// The server down: the run fails as a passing failure and the message waits in the queue; the
// server up again, the next run delivers the old message, then the new one, each once.
TEST(TheDailyRunWithTheQueue, AMessageThatWaitsGoesOutWithTheNextRun) {
    TempDir dir;
    Installation installation;
    int closedPort = 0;
    {
        MailServer gone(dir);
        closedPort = gone.port();
    }
    useRealMailer(installation, closedPort, "Timeout=5\n");
    const ProcessResult down = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(down.exitStatus, 75) << down.err;
    EXPECT_NE(down.err.find("wiegenfestbote: Der Mailer „" +
                            installation.path("wiegenfestbote-mailer") +
                            "“ meldet einen vorübergehenden Fehler (Exit-Status 75)"),
              std::string::npos)
        << down.err;
    ASSERT_EQ(queued(installation, "warteschlange").size(), 1u);

    MailServer server(dir);
    useRealMailer(installation, server.port());
    const ProcessResult up =
        runProcess(installation.command({"/go"}),
                   atFixedTime(installation.withoutDisplay(), "2027-02-28 07:30:00"));
    EXPECT_EQ(up.exitStatus, 0) << up.err;
    EXPECT_EQ(up.err, "");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(bodyOf(received[0], dir), cp1252::toUtf8(december11Mail));
    EXPECT_EQ(bodyOf(received[1], dir), cp1252::toUtf8(february28List));
    EXPECT_TRUE(queued(installation, "warteschlange").empty());
    EXPECT_EQ(queued(installation, "gesendet").size(), 2u);
}

// The mailer killed (SIGKILL) while the server holds its DATA: the message is still queued, the
// run says how its mailer ended, and the next run delivers it.
TEST(TheDailyRunWithTheQueue, AMailerKilledInTheMiddleLosesNothing) {
    TempDir dir;
    Installation installation;
    const std::string mailer = installation.path("wiegenfestbote-mailer");
    std::optional<ProcessResult> killed;
    {
        MailServer holding(dir, {"--hold-data", "60"});
        useRealMailer(installation, holding.port());
        std::thread run([&] { killed = installation.run({"/go"}, installation.withoutDisplay()); });
        const bool held = waitFor([&] { return holding.holdingData(); }, std::chrono::seconds(60));
        // The mailer runs in a session of its own: found by its executable.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (held && fs::read_symlink(entry.path() / "exe", error) == fs::path(mailer)) {
                ::kill(std::stoi(entry.path().filename()), SIGKILL);
            }
        }
        run.join();
        ASSERT_TRUE(held);
    }
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exitStatus, 1);
    EXPECT_NE(killed->err.find("wurde durch das Signal 9 (SIGKILL) beendet."), std::string::npos)
        << killed->err;
    ASSERT_EQ(queued(installation, "warteschlange").size(), 1u);

    MailServer server(dir);
    useRealMailer(installation, server.port());
    const ProcessResult next =
        runProcess(installation.command({"/go"}),
                   atFixedTime(installation.withoutDisplay(), "2027-02-28 07:30:00"));
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(bodyOf(received[0], dir), cp1252::toUtf8(december11Mail));
    EXPECT_EQ(bodyOf(received[1], dir), cp1252::toUtf8(february28List));
    EXPECT_TRUE(queued(installation, "warteschlange").empty());
}

// The settings of useRealMailer with the days without a run caught up (Nachholen), as installed.
void catchingUp(const Installation& installation) {
    const std::string settings = replaceExtension(installation.program(), ".ini");
    writeFile(settings, readFile(settings) + "Nachholen=3\r\n");
}

ProcessOptions onDay(const Installation& installation, const std::string& day) {
    return atFixedTime(installation.withoutDisplay(), day + " 07:30:00");
}

// How many of the messages carry each list: the day's own part ("heute") and the days caught up.
struct Tally {
    int december11 = 0;  // mails whose body is 11 December's list, as it is
    int withCatchUp = 0; // mails that catch a day up
};
Tally tallyOf(const std::vector<std::string>& received, const TempDir& dir) {
    Tally tally;
    for (const std::string& message : received) {
        const std::string body = bodyOf(message, dir);
        tally.december11 += body == cp1252::toUtf8(december11Mail);
        tally.withCatchUp += body.find("Nachträglich") != std::string::npos;
    }
    return tally;
}

// The server got this many mails, 11 December's list among them once, and none repeated a day.
void expectEachListOnce(const MailServer& server, const TempDir& dir, std::size_t mails) {
    const auto received = server.received();
    EXPECT_EQ(received.size(), mails);
    const Tally tally = tallyOf(received, dir);
    EXPECT_EQ(tally.december11, 1);
    EXPECT_EQ(tally.withCatchUp, 0);
}

// A setting that makes the mailer fail (78) after it stored the message: the run says so by its
// status, but the list is handed off, and its day is remembered. Mended, the next day's run sends
// the stored list and its own, and repeats nothing.
TEST(OneTruthAboutTheHandOff, AMailerEndingWith78AfterStoringTheListLosesAndRepeatsNothing) {
    TempDir dir;
    MailServer server(dir);
    Installation installation;
    useRealMailer(installation, server.port(), "[Outbox]\nTage=viele\n");
    catchingUp(installation);
    const ProcessResult day1 =
        runProcess(installation.command({"/go"}), onDay(installation, "2026-12-11"));
    EXPECT_EQ(day1.exitStatus, exitConfig) << day1.err;
    EXPECT_EQ(readFile(installation.path("wiegenfestbote.gesendet")), "2026-12-11\n");
    EXPECT_TRUE(server.received().empty());

    useRealMailer(installation, server.port());
    catchingUp(installation);
    const ProcessResult day2 =
        runProcess(installation.command({"/go"}), onDay(installation, "2026-12-12"));
    EXPECT_EQ(day2.exitStatus, 0) << day2.err;
    expectEachListOnce(server, dir, 2);
    EXPECT_EQ(readFile(installation.path("wiegenfestbote.gesendet")), "2026-12-12\n");
}

// A timer that fires twice, two users' timers, a manual start: the day's list goes out once.
// Runs one after the other and at the same moment; a day remembered beyond the run's date stays.
TEST(OneTruthAboutTheHandOff, GoTwiceOnOneDayMailsOnce) {
    TempDir dir;
    MailServer server(dir);
    Installation installation;
    useRealMailer(installation, server.port());
    catchingUp(installation);
    const std::string remembered = installation.path("wiegenfestbote.gesendet");
    const std::string skipped = "wiegenfestbote: Nichts gesendet: Die Liste vom 2026-12-11 ist "
                                "schon übergeben (vermerkt bis ";

    // One after the other.
    const ProcessResult first =
        runProcess(installation.command({"/go"}), onDay(installation, "2026-12-11"));
    const ProcessResult second =
        runProcess(installation.command({"/go"}), onDay(installation, "2026-12-11"));
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_TRUE(second.err.starts_with(skipped)) << second.err;
    EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1);
    EXPECT_EQ(server.received().size(), 1u);

    // At the same moment, on the next day.
    ProcessResult one, other;
    std::thread parallel([&] {
        other = runProcess(installation.command({"/go"}), onDay(installation, "2026-12-12"));
    });
    one = runProcess(installation.command({"/go"}), onDay(installation, "2026-12-12"));
    parallel.join();
    EXPECT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(other.exitStatus, 0) << other.err;
    EXPECT_EQ(server.received().size(), 2u);
    EXPECT_EQ(readFile(remembered), "2026-12-12\n");

    // Remembered beyond the run's date (a list that covered days ahead): nothing sent, and the
    // day stays.
    writeFile(remembered, "2026-12-15\n");
    const ProcessResult behind =
        runProcess(installation.command({"/go"}), onDay(installation, "2026-12-14"));
    EXPECT_EQ(behind.exitStatus, 0) << behind.err;
    EXPECT_NE(behind.err.find("vermerkt bis 2026-12-15"), std::string::npos) << behind.err;
    EXPECT_EQ(readFile(remembered), "2026-12-15\n");
    expectEachListOnce(server, dir, 2);
}

// SIGTERM, SIGHUP or SIGINT to the run while the server holds the message's data: the run ends
// having remembered the day (the mailer said it had the message safe), the mailer delivers in
// its own session, and the next day's list repeats nothing.
TEST(OneTruthAboutTheHandOff, AStopSignalDuringTheSendForgetsNothing) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        MailServer server(dir, {"--hold-data", "3"});
        Installation installation;
        useRealMailer(installation, server.port());
        catchingUp(installation);
        BackgroundProcess run(installation.command({"/go"}), onDay(installation, "2026-12-11"));
        ASSERT_TRUE(waitFor([&] { return server.holdingData(); }, std::chrono::seconds(60)));
        ::kill(run.pid(), signal);
        EXPECT_EQ(run.wait(std::chrono::seconds(20)), 0);
        EXPECT_EQ(readFile(installation.path("wiegenfestbote.gesendet")), "2026-12-11\n");
        ASSERT_TRUE(
            waitFor([&] { return server.received().size() == 1; }, std::chrono::seconds(60)));

        const ProcessResult next =
            runProcess(installation.command({"/go"}), onDay(installation, "2026-12-12"));
        EXPECT_EQ(next.exitStatus, 0) << next.err;
        expectEachListOnce(server, dir, 2);
    }
}

// The shipped systemd units as systemd itself reads them: the service waits for the program,
// which waits for its mailer, so Type=oneshot is right; the retry service runs the mailer on its
// queue. A unit with a fault is refused, so the check is worth its name: systemd says what it had
// to ignore.
TEST(SystemdUnits, TheShippedUnitsAreSound) {
    const std::string analyze = "/usr/bin/systemd-analyze";
    if (!fs::exists(analyze)) {
        GTEST_SKIP() << "systemd-analyze is not installed here (package systemd)";
    }
    const std::string contrib = WFB_CONTRIB_DIR;
    // A unit as installed: the program's path filled in, here the built one.
    const auto installed = [&](const std::string& name, const std::string& placeholder,
                               const std::string& path, const std::string& command) {
        std::string unit = readFile(contrib + "/" + name + ".in");
        const std::string execStart = "ExecStart=\"" + placeholder + "\" " + command + "\n";
        const auto at = unit.find(execStart);
        EXPECT_NE(at, std::string::npos) << name;
        if (at != std::string::npos) {
            unit.replace(at + 11, placeholder.size(), path);
        }
        EXPECT_NE(unit.find("\nType=oneshot\n"), std::string::npos) << name;
        return unit;
    };
    const std::string service =
        installed("wiegenfestbote.service", "@WFB_PROGRAM@", WFB_PROGRAM, "/go");
    const std::string mailer = WFB_MAILER_PROGRAM;
    const std::string retry =
        installed("wiegenfestbote-nachsenden.service", "@WFB_PROGRAM_DIR@/wiegenfestbote-mailer",
                  mailer, "/nachsenden");
    const std::pair<const char*, std::string> cases[] = {
        {"as shipped", service},
        {"a type systemd does not know",
         std::string(service).replace(service.find("\nType=oneshot\n"), 14, "\nType=oneshoot\n")},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        TempDir units;
        units.write("wiegenfestbote.service", text);
        units.write("wiegenfestbote.timer", readFile(contrib + "/wiegenfestbote.timer"));
        units.write("wiegenfestbote-nachsenden.service", retry);
        units.write("wiegenfestbote-nachsenden.timer",
                    readFile(contrib + "/wiegenfestbote-nachsenden.timer"));
        TempDir runtime;
        ProcessOptions options;
        options.environment["XDG_RUNTIME_DIR"] = runtime.path();
        const ProcessResult result =
            runProcess({analyze, "verify", "--user", units / "wiegenfestbote.service",
                        units / "wiegenfestbote.timer", units / "wiegenfestbote-nachsenden.service",
                        units / "wiegenfestbote-nachsenden.timer"},
                       options);
        if (std::string(what) == "as shipped") {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
        } else {
            // systemd reports what it ignores, and goes on.
            EXPECT_NE(result.err.find("oneshoot"), std::string::npos) << result.err;
        }
    }
}

} // namespace
} // namespace wfb::test
