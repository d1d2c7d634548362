// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/mailerprocess.h"
#include "delivery/sendjob.h"
#include "delivery/sendlist.h"
#include "delivery/sendlock.h"
#include "delivery/sentday.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "system/failure.h"
#include "system/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace wfb {
namespace {

TEST(MailerCommandLine, SixArgumentsEachOneAsItStands) {
    const std::string longPath = "/" + std::string(300, 'p') + "/liste.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/Mein Programm/wiegenfestbote.txt", "chef@example.com"},
        {longPath, "\"Chef\" <chef@example.com>; rm -rf ~"},
        {"/opt/Mein Programm/wiegenfestbote.txt", ""},
    };
    for (const auto& [listFile, recipient] : cases) {
        EXPECT_EQ(mailerArguments(listFile, recipient),
                  (std::vector<std::string>{"/s:Geburtstage des Tages", "/b:" + listFile,
                                            "/e:noreply@example.com", "/n:noreply@example.com",
                                            "/to:" + recipient, "/sofort"}));
    }
}

TEST(MailerCommandLine, ListFileLiesBesideTheExecutable) {
    EXPECT_EQ(listFilePath("/opt/Mein Programm/wiegenfestbote"),
              "/opt/Mein Programm/wiegenfestbote.txt");
    EXPECT_EQ(listFilePath("/opt/w.b/wiegenfestbote.exe"), "/opt/w.b/wiegenfestbote.txt");
}

// A folder with programs to find.
struct ProgramDirs {
    test::TempDir dir;
    ProgramDirs() {
        for (const auto* name : {"a/mailer", "b/mailer", "b/other", "c/mailer"}) {
            dir.write(name, "#!/bin/sh\n");
        }
        fs::permissions(dir / "b/mailer", fs::perms::owner_all);
        fs::permissions(dir / "b/other", fs::perms::owner_all);
        fs::permissions(dir / "c/mailer", fs::perms::owner_all);
        fs::create_directories(dir / "d/mailer");
    }
};

TEST(MailerProcess, FindsProgramsAsTheShellDoes) {
    ProgramDirs p;
    const std::string a = p.dir / "a", b = p.dir / "b", c = p.dir / "c", d = p.dir / "d";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"mailer", a + ":" + b + ":" + c, b + "/mailer"}, // a/mailer is not executable
        {"mailer", d + ":" + c, c + "/mailer"},           // a directory is no program
        {"other", a + ":" + b, b + "/other"},
        {"fehlt", a + ":" + b, ""},
        {"./relativ", a, "./relativ"}, // a slash: taken as it stands
        {a + "/mailer", b, a + "/mailer"},
    };
    for (const auto& [program, searchPath, expected] : cases) {
        EXPECT_EQ(findProgram(program, searchPath), expected) << program << " in " << searchPath;
    }
    const auto here = fs::current_path();
    fs::current_path(b);
    EXPECT_EQ(findProgram("mailer", a + "::" + c), "./mailer"); // an empty entry: the current dir
    fs::current_path(here);
}

// Started without a shell, in a session of its own, and returns at once; the program learns how
// it ended and reaps it: nothing is left to wait for.
TEST(MailerProcess, StartsTheProgramInItsOwnSessionAndLearnsHowItEnded) {
    test::TempDir dir;
    const std::string script = dir.write(
        "slow", "#!/bin/sh\nsleep 1\nprintf '%s|' \"$@\"\nps -o sid= -p $$ >&2\necho zweite >&2\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    MailerProcess mailer(script, {"eins", "zwei drei", "$(kein Befehl)"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(mailer.ended());
    std::vector<std::string> lines;
    mailer.onErrorLine = [&](std::string_view line) { lines.emplace_back(line); };
    ASSERT_TRUE(mailer.waitFor(std::chrono::seconds(20)));
    EXPECT_TRUE(mailer.end().succeeded());
    EXPECT_EQ(mailer.end().out, "eins|zwei drei|$(kein Befehl)|");
    ASSERT_EQ(lines.size(), 2u);
    // Its session is its own: the session id is its process id.
    EXPECT_EQ(std::stoi(lines[0]), mailer.pid());
    EXPECT_EQ(lines[1], "zweite");
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// How a mailer ends decides the outcome: 0 is success, 75 a passing failure, anything else and
// every signal a failure; the line names the mailer and the status, the box adds its stderr.
TEST(MailerProcess, TheExitStatusDecidesTheOutcome) {
    struct Case {
        std::string body;
        std::optional<std::string> line; // after "Der Mailer „…“ "
        FailureKind kind;
    };
    const Case cases[] = {
        {"echo Gesendet\nexit 0", std::nullopt, FailureKind::other},
        {"echo 'wiegenfestbote-mailer: Server antwortet nicht' >&2\nexit 75",
         "meldet einen vorübergehenden Fehler (Exit-Status 75); der nächste Lauf versucht es "
         "erneut",
         FailureKind::temporary},
        {"echo 'wiegenfestbote-mailer: Empfänger abgelehnt' >&2\nexit 1",
         "meldet einen Fehler (Exit-Status 1)", FailureKind::other},
        {"exit 3", "meldet einen Fehler (Exit-Status 3)", FailureKind::other},
        // Our programs' statuses pass through by their names: a setting is a setting.
        {"exit 78", "meldet einen Fehler (Exit-Status 78)", FailureKind::configuration},
        {"exit 66", "meldet einen Fehler (Exit-Status 66)", FailureKind::inputMissing},
        {"kill -KILL $$", "wurde durch das Signal 9 (SIGKILL) beendet", FailureKind::other},
        {"kill -TERM $$", "wurde durch das Signal 15 (SIGTERM) beendet", FailureKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        test::TempDir dir;
        const std::string script = dir.write("mailer", "#!/bin/sh\n" + c.body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        MailerProcess mailer(script, {});
        ASSERT_TRUE(mailer.waitFor(std::chrono::seconds(20)));
        const auto verdict = verdictOf(script, mailer.end());
        ASSERT_EQ(verdict.has_value(), c.line.has_value());
        if (!verdict) {
            continue;
        }
        EXPECT_EQ(verdict->line, "Der Mailer " + quoted(script) + " " + *c.line);
        EXPECT_EQ(verdict->kind, c.kind);
        std::string err = mailer.end().err;
        while (!err.empty() && err.back() == '\n') {
            err.pop_back();
        }
        EXPECT_EQ(verdict->box, err.empty() ? verdict->line : verdict->line + ":\n\n" + err);
    }
}

// A mailer that lists its open descriptors on stdout: "<number> <where it leads>", "-" for one
// closed by the time it is looked at.
const std::string fdLister = "#!/usr/bin/python3 -I\nimport os\n"
                             "for f in sorted(os.listdir('/proc/self/fd'), key=int):\n"
                             "    try:\n        print(f, os.readlink('/proc/self/fd/' + f))\n"
                             "    except OSError:\n        print(f, '-')\n";

// The mailer gets standard input, output and error and nothing else of this process: not a file
// opened without close-on-exec (as the database library opens its file), not the lock.
TEST(MailerProcess, NoOtherDescriptorReachesTheMailer) {
    test::TempDir dir;
    const std::string leaky = dir.write("offen.mdb", "x");
    const int fd = ::open(leaky.c_str(), O_RDONLY); // no O_CLOEXEC, on purpose
    ASSERT_GE(fd, 0);
    const auto lock = SendLock::tryTake(dir.path());
    ASSERT_NE(lock, nullptr);
    const std::string script = dir.write("mailer", fdLister);
    fs::permissions(script, fs::perms::owner_all);
    MailerProcess mailer(script, {});
    ASSERT_TRUE(mailer.waitFor(std::chrono::seconds(20)));
    ::close(fd);
    std::istringstream lines(mailer.end().out);
    std::vector<std::string> others;
    for (std::string line; std::getline(lines, line);) {
        const int number = std::stoi(line);
        // The lister's own descriptor for the folder it lists is closed when it is looked at.
        if (number > 2 && !line.ends_with(" -")) {
            others.push_back(line);
        }
    }
    EXPECT_TRUE(others.empty()) << mailer.end().out;
    EXPECT_TRUE(mailer.end().out.starts_with("0 /dev/null\n")) << mailer.end().out;
}

TEST(MailerProcess, ProgramThatCannotBeStartedIsAFailure) {
    test::TempDir dir;
    const std::string notExecutable = dir.write("mailer", "#!/bin/sh\n");
    const std::string noFormat = dir.write("kaputt", "\x7f"
                                                     "ELF kaputt");
    fs::permissions(noFormat, fs::perms::owner_all);
    const std::pair<std::string, std::string> cases[] = {
        {dir / "fehlt", "Datei oder Verzeichnis nicht gefunden"},
        {notExecutable, "Zugriff verweigert: Die Datei ist nicht als ausführbar gekennzeichnet (es "
                        "fehlt das Recht „x“, etwa „chmod +x“)"},
        {dir.path(), "Es ist ein Verzeichnis"},
        {noFormat, "Das Programm hat kein ausführbares Format: Die Datei ist ein Programm (ELF), "
                   "aber beschädigt oder für eine andere Rechnerart gebaut"},
    };
    for (const auto& [program, reason] : cases) {
        try {
            MailerProcess mailer(program, {});
            ADD_FAILURE() << program << " started";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "Der Mailer " + quoted(program) + " kann nicht gestartet werden: " + reason);
        }
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// A mailer that does not end in time is ended with its whole group, and reaped.
TEST(MailerProcess, TerminateEndsAHangingMailerAndItsGroup) {
    test::TempDir dir;
    const std::string marker = dir / "kind";
    const std::string script = dir.write("mailer", "#!/bin/sh\ntrap '' TERM\n(sleep 30; : > \"" +
                                                       marker + "\") &\nsleep 30\n");
    fs::permissions(script, fs::perms::owner_all);
    MailerProcess mailer(script, {});
    EXPECT_FALSE(mailer.waitFor(std::chrono::milliseconds(300)));
    mailer.terminate(std::chrono::milliseconds(300));
    EXPECT_TRUE(mailer.ended());
    EXPECT_FALSE(mailer.end().exited);
    EXPECT_EQ(mailer.end().signal, SIGKILL);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(SendLock, OneSendAtATimeOthersWaitBoundedly) {
    test::TempDir dir;
    auto first = SendLock::tryTake(dir.path());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SendLock::tryTake(dir.path()), nullptr);
    const auto start = std::chrono::steady_clock::now();
    try {
        SendLock::take(dir.path(), std::chrono::milliseconds(300));
        ADD_FAILURE() << "taken twice";
    } catch (const Failure& failure) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(failure.kind(), FailureKind::temporary);
        EXPECT_EQ(std::string(failure.what()),
                  "Die Liste wurde nicht gesendet: Ein anderer Versand aus " + quoted(dir.path()) +
                      " ist nach 0 Sekunden Warten noch nicht fertig");
    }
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.reset();
    });
    EXPECT_NE(SendLock::take(dir.path(), std::chrono::seconds(20)), nullptr);
    release.join();
    try {
        SendLock::tryTake(dir / "fehlt");
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "Der Ordner der Listendatei " +
                                                   quoted(dir / "fehlt") +
                                                   " kann nicht geöffnet werden: Datei oder "
                                                   "Verzeichnis nicht gefunden");
    }
}

// /bin/true with its bytes changed: the name of its program loader, or the machine it is for.
std::string changedTrue(const test::TempDir& dir, const std::string& name,
                        const std::function<void(std::string&)>& change) {
    std::string program = test::readFile("/bin/true");
    change(program);
    const std::string path = dir.write(name, program);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(MailerProcess, SaysWhyAFileThatIsThereCannotBeRun) {
    test::TempDir dir;
    const auto script = [&](const std::string& name, const std::string& text) {
        const std::string path = dir.write(name, text);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    struct Case {
        std::string program;
        std::vector<std::string> parts; // each in the message
    };
    const Case cases[] = {
        // Saved on Windows: exec looks for "/bin/sh\r".
        {script("crlf", "#!/bin/sh\r\necho hallo\r\n"),
         {"Die Datei ist da, aber der Interpreter „/bin/sh“, den ihre erste Zeile („#!/bin/sh“) "
          "nennt, wird nicht gefunden",
          "CR LF (Windows-Zeilenende)", "dos2unix"}},
        {script("crlf-env", "#! /usr/bin/env\r\n"), {"„/usr/bin/env“", "CR LF"}},
        {script("python9", "#!/usr/bin/python9 -u\nprint()\n"),
         {"der Interpreter „/usr/bin/python9“, den ihre erste Zeile („#!/usr/bin/python9 -u“) "
          "nennt, ist nicht vorhanden"}},
        {script("leer", "#!\n"), {"Die erste Zeile („#!“) nennt keinen Interpreter"}},
        {script("text", "echo ohne Interpreter\n"),
         {"Das Programm hat kein ausführbares Format: Die Datei ist weder ein Programm noch ein "
          "Skript",
          "„#!/bin/sh“"}},
        {script("nichts", ""), {"Das Programm hat kein ausführbares Format: Die Datei ist leer"}},
        {script("interpreter-nicht-ausfuehrbar", "#!" + dir / "mailer.txt" + "\n"),
         {"Zugriff verweigert: Der Interpreter „" + dir / "mailer.txt" + "“"}},
        {changedTrue(dir, "fremder-lader",
                     [](std::string& program) {
                         const auto at = program.find("/ld-linux");
                         ASSERT_NE(at, std::string::npos);
                         program.replace(at, 9, "/ld-fehlt");
                     }),
         {"das Programm braucht den Programmlader „", "/ld-fehlt", "für ein anderes System"}},
        {changedTrue(dir, "andere-maschine",
                     [](std::string& program) {
                         // e_machine: a machine this one is not.
                         program[18] = static_cast<char>(program[18] == 0x28 ? 0x3E : 0x28);
                         program[19] = 0;
                     }),
         {"Das Programm hat kein ausführbares Format: Die Datei ist ein Programm (ELF)"}},
    };
    dir.write("mailer.txt", "kein Programm\n");
    for (const auto& c : cases) {
        try {
            MailerProcess mailer(c.program, {});
            ADD_FAILURE() << c.program << " started";
        } catch (const Failure& failure) {
            const std::string what = failure.what();
            EXPECT_TRUE(what.starts_with("Der Mailer " + quoted(c.program) +
                                         " kann nicht gestartet werden: "))
                << what;
            for (const auto& part : c.parts) {
                EXPECT_NE(what.find(part), std::string::npos) << what << "\nlacks: " << part;
            }
        }
    }
}

TEST(ListFile, ReplacingKeepsTheOldContentWhenItFails) {
    test::TempDir dir;
    const std::string list = dir.write("liste.txt", "alt");
    ::chmod(list.c_str(), 0640);
    ASSERT_FALSE(replaceWholeFile(list, "neu\r\n"));
    EXPECT_EQ(test::readFile(list), "neu\r\n");
    struct stat info {};
    ::stat(list.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A link to the list is followed, not replaced.
    const std::string link = dir / "verweis.txt";
    fs::create_symlink(list, link);
    ASSERT_FALSE(replaceWholeFile(link, "über den Verweis"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::readFile(list), "über den Verweis");

    // Nothing is left behind by a failed write.
    fs::create_directory(dir / "ordner.txt");
    EXPECT_EQ(replaceWholeFile(dir / "ordner.txt", "x").code, EISDIR);
    EXPECT_EQ(replaceWholeFile(dir / "fehlt/liste.txt", "x").code, ENOENT);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

// A send of the text through the mailer, run to its end in the poll loop; the mailer's stderr
// lines go to passed when given.
SendOutcome sendNow(const std::string& text, const std::string& mailer,
                    const std::string& executable, std::ostream* passed = nullptr,
                    std::chrono::milliseconds mailerLimit = mailerTimeLimit) {
    SendOrder order;
    order.executable = executable;
    order.mailer = mailer;
    order.recipient = "chef@example.com";
    order.listBytes = text;
    order.mailerLimit = mailerLimit;
    SendJob job(order);
    if (passed != nullptr) {
        job.onErrorLine = [passed](std::string_view line) { *passed << line << '\n'; };
    }
    runToEnd(job);
    return job.outcome();
}

TEST(SendAction, WritesTheWholeTextAndStartsNothingWithoutMailer) {
    test::TempDir dir;
    const std::string text = "Liste\r\n\x96 Gr\xFC\xDF"
                             "e\r\n";
    const SendOutcome outcome = sendNow(text, "", dir / "wiegenfestbote");
    EXPECT_EQ(test::readFile(dir / "wiegenfestbote.txt"), text);
    EXPECT_TRUE(outcome.handedOff);
    EXPECT_TRUE(outcome.succeeded());
}

TEST(SendAction, FileThatCannotBeWrittenStopsBeforeTheMailer) {
    test::TempDir dir;
    fs::create_directory(dir / "wiegenfestbote.txt");
    const std::string marker = dir / "gestartet";
    const std::string mailer = dir.write("mailer", "#!/bin/sh\n: > \"" + marker + "\"\n");
    fs::permissions(mailer, fs::perms::owner_all);
    const SendOutcome outcome = sendNow("Liste", mailer, dir / "wiegenfestbote");
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_EQ(outcome.problems[0].line,
              "Die Listendatei " + quoted(dir / "wiegenfestbote.txt") +
                  " kann nicht geschrieben werden: Es ist ein Verzeichnis");
    EXPECT_FALSE(outcome.handedOff);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(SentDay, IsRememberedBesideTheProgramAsOneIsoDate) {
    test::TempDir dir;
    const std::string path = sentDayPath(dir / "wiegenfestbote");
    EXPECT_EQ(path, dir / "wiegenfestbote.gesendet");
    EXPECT_EQ(sentDayPath("/opt/w/wiegenfestbote.exe"), "/opt/w/wiegenfestbote.gesendet");
    // No file yet: no day.
    EXPECT_EQ(readSentDay(path), std::nullopt);
    recordSentDay(path, {2026, 12, 11});
    EXPECT_EQ(test::readFile(path), "2026-12-11\n");
    EXPECT_EQ(readSentDay(path), (Date{2026, 12, 11}));
    recordSentDay(path, {2027, 1, 4});
    EXPECT_EQ(readSentDay(path), (Date{2027, 1, 4}));
    // Written by hand, as a person might: blanks and a Windows line end around it.
    test::writeFile(path, " 2026-12-11\r\n");
    EXPECT_EQ(readSentDay(path), (Date{2026, 12, 11}));

    // A link to a data folder, leading nowhere before the first send: no day yet, and the day is
    // written at its end.
    fs::remove(path);
    fs::create_directory(dir / "daten");
    fs::create_symlink(dir / "daten/gesendet", path);
    EXPECT_EQ(readSentDay(path), std::nullopt);
    recordSentDay(path, {2026, 12, 14});
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(test::readFile(dir / "daten/gesendet"), "2026-12-14\n");
    EXPECT_EQ(readSentDay(path), (Date{2026, 12, 14}));
}

TEST(SentDay, AFileWithoutADayOrThatCannotBeReadOrWrittenIsAFailureNamingIt) {
    test::TempDir dir;
    const std::string path = dir / "wiegenfestbote.gesendet";
    const auto failureOf = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const Failure& failure) {
            return std::string(failure.what());
        }
        return std::string("no failure");
    };
    for (const char* content : {"", "gestern", "2026-02-30", "2026-12-11 2026-12-12"}) {
        test::writeFile(path, content);
        EXPECT_EQ(failureOf([&] { readSentDay(path); }),
                  "Der zuletzt versandte Tag kann nicht gelesen werden: Die Datei " + quoted(path) +
                      " enthält kein Datum der Form JJJJ-MM-TT. Nachgeholt wird nichts, bis sie "
                      "ein Datum enthält oder gelöscht ist")
            << content;
    }
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(failureOf([&] { readSentDay(path); }),
              "Der zuletzt versandte Tag kann nicht gelesen werden: Die Datei " + quoted(path) +
                  " kann nicht gelesen werden: Es ist ein Verzeichnis");
    EXPECT_EQ(failureOf([&] {
                  recordSentDay(path, {2026, 12, 11});
              }),
              "Der versandte Tag kann nicht vermerkt werden: Die Datei " + quoted(path) +
                  " kann nicht geschrieben werden: Es ist ein Verzeichnis");
    const std::string nowhere = dir / "fehlt/wiegenfestbote.gesendet";
    EXPECT_NE(failureOf([&] {
                  recordSentDay(nowhere, {2026, 12, 11});
              }).find("Die Datei " + quoted(nowhere) + " kann nicht geschrieben werden: "),
              std::string::npos);
}

// The send waits for the mailer and judges it by its status; the list file holds the text sent.
TEST(SendAction, WaitsForTheMailerAndReportsItsFailure) {
    test::TempDir dir;
    const std::string good = dir.write("gut", "#!/bin/sh\necho 'Gesendet an x um 07:30'\n");
    const std::string ours =
        dir.write("wiegenfestbote-mailer", "#!/bin/sh\necho 'Gesendet an x über y'\n");
    const std::string bad =
        dir.write("schlecht", "#!/bin/sh\necho 'wiegenfestbote-mailer: abgelehnt' >&2\nexit 1\n");
    for (const auto& p : {good, ours, bad}) {
        fs::permissions(p, fs::perms::owner_all);
    }
    // Another mailer's stdout is not its report: the line is the program's own.
    const std::string line = sendNow("Liste", good, dir / "wiegenfestbote").line;
    EXPECT_TRUE(line.starts_with("Gesendet an chef@example.com um ")) << line;
    EXPECT_EQ(line.size(), std::string("Gesendet an chef@example.com um 07:30").size());
    EXPECT_EQ(sendNow("Liste", ours, dir / "wiegenfestbote").line, "Gesendet an x über y");
    std::ostringstream passed;
    const SendOutcome failed = sendNow("Zweite", bad, dir / "wiegenfestbote", &passed);
    ASSERT_EQ(failed.problems.size(), 1u);
    EXPECT_EQ(failed.problems[0].line,
              "Der Mailer " + quoted(bad) + " meldet einen Fehler (Exit-Status 1)");
    EXPECT_EQ(failed.exitStatus(), exitFailure);
    EXPECT_EQ(passed.str(), "wiegenfestbote-mailer: abgelehnt\n");
    EXPECT_EQ(test::readFile(dir / "wiegenfestbote.txt"), "Zweite");

    const std::string hanging = dir.write("haengt", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(hanging, fs::perms::owner_all);
    const SendOutcome hung =
        sendNow("Liste", hanging, dir / "wiegenfestbote", nullptr, std::chrono::milliseconds(300));
    ASSERT_EQ(hung.problems.size(), 1u);
    EXPECT_EQ(hung.problems[0].line, "Der Mailer " + quoted(hanging) +
                                         " hängt: Er ist nach 0 Sekunden nicht fertig "
                                         "geworden und wurde beendet");
    EXPECT_EQ(hung.exitStatus(), exitTempFail);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

} // namespace
} // namespace wfb

namespace wfb {
namespace {

// What a send creates — the list file and the remembered day — holds names, telephone numbers and
// birthdays: never readable by others, whatever the umask; in a folder shared with its group
// (the package's 2775 layout), the group's, with the group's access, so the next member can send.
TEST(SendJob, FilesItCreatesGetTheFoldersGroupAccessAndNoneForOthers) {
    struct Case {
        fs::perms folderMode;
        bool setGroupId;
        mode_t expected;
    };
    const Case cases[] = {
        {fs::perms(0755), false, 0600},
        {fs::perms(0775), true, 0660},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.folderMode));
        test::TempDir dir;
        const std::string folder = dir / "installation";
        fs::create_directory(folder);
        // A group other than this process's own, as a shared installation has.
        ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), 100), 0);
        fs::permissions(folder, c.folderMode);
        if (c.setGroupId) {
            ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(c.folderMode) | S_ISGID), 0);
        }
        SendOrder order;
        order.executable = folder + "/wiegenfestbote";
        order.listBytes = "Liste";
        order.sentDayFile = folder + "/wiegenfestbote.gesendet";
        order.listDay = order.lastDayCovered = Date{2026, 12, 11};
        SendJob job(order);
        runToEnd(job);
        ASSERT_TRUE(job.outcome().succeeded()) << job.outcome().problems[0].line;
        for (const std::string& file : {folder + "/wiegenfestbote.txt", order.sentDayFile}) {
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 07777, c.expected) << file;
            if (c.setGroupId) {
                EXPECT_EQ(info.st_gid, 100u) << file;
            }
        }
    }
    ::umask(umaskBefore);
}

} // namespace
} // namespace wfb

namespace wfb {
namespace {

// Asked to end while another send holds the lock: the send ends unsent at once, a passing
// failure, and writes nothing; asked to end while its mailer runs, it waits until the mailer has
// said it took the list, remembers the day, and leaves the mailer running.
TEST(SendJob, AStopSignalEndsAWaitingSendAndWaitsForTheHandOffOfARunningOne) {
    test::TempDir dir;
    SendOrder order;
    order.executable = dir / "wiegenfestbote";
    order.recipient = "chef@example.com";
    order.listBytes = "Liste";
    order.sentDayFile = dir / "wiegenfestbote.gesendet";
    order.listDay = order.lastDayCovered = Date{2026, 12, 11};
    {
        const auto other = SendLock::tryTake(dir.path());
        ASSERT_NE(other, nullptr);
        SendJob waiting(order);
        waiting.advance();
        ASSERT_TRUE(waiting.waitingForLock());
        waiting.stop(SIGTERM);
        ASSERT_TRUE(waiting.finished());
        ASSERT_EQ(waiting.outcome().problems.size(), 1u);
        EXPECT_EQ(waiting.outcome().problems[0].line,
                  "Die Liste wurde nicht gesendet: Das Programm wurde durch SIGTERM beendet, "
                  "während es auf einen anderen Versand wartete");
        EXPECT_EQ(waiting.outcome().exitStatus(), exitTempFail);
        EXPECT_FALSE(fs::exists(dir / "wiegenfestbote.txt"));
    }
    // The mailer says it took the list once the test lets it, and then runs on.
    const std::string go = dir / "weiter";
    const std::string ended = dir / "beendet";
    order.mailer = dir.write("mailer", "#!/bin/sh\nwhile [ ! -e '" + go +
                                           "' ]; do sleep 0.05; done\n"
                                           "echo taken >&$WIEGENFESTBOTE_UEBERGABE_FD\n"
                                           "while [ ! -e '" +
                                           ended + "' ]; do sleep 0.05; done\n");
    fs::permissions(order.mailer, fs::perms::owner_all);
    SendJob running(order);
    running.advance();
    running.advance();
    ASSERT_FALSE(running.finished());
    running.stop(SIGTERM);
    running.advance();
    EXPECT_FALSE(running.finished()) << "ended before the mailer took the list";
    EXPECT_FALSE(fs::exists(order.sentDayFile));
    test::writeFile(go, "");
    runToEnd(running);
    EXPECT_TRUE(running.outcome().handedOff);
    EXPECT_TRUE(running.outcome().succeeded());
    EXPECT_EQ(running.outcome().stoppedBy, SIGTERM);
    EXPECT_EQ(test::readFile(order.sentDayFile), "2026-12-11\n");
    // The lock is free for the next send while the mailer still runs.
    EXPECT_NE(SendLock::tryTake(dir.path()), nullptr);
    test::writeFile(ended, "");
}

} // namespace
} // namespace wfb
