// The list's own settings on the real program, copied into a folder of its own with the date
// fixed by libfaketime: names beyond Windows-1252 in the window, the list file and what the
// mailer is handed, and the list file's character set.

#include "support/installation.h"
#include "support/testdata.h"
#include "support/xserver.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

const std::string mark = "\xEF\xBB\xBF";

// Settings over a copy of a test database, with a template and further entries of [Option]
// and [DB]; the recording mailer unless another is named.
void listSettings(const Installation& installation, const std::string& database,
                  const std::string& templateContent, const std::string& options,
                  const std::string& db = {}, const std::string& mailer = {}) {
    writeFile(installation.path("vorlage.txt"), templateContent);
    fs::copy_file(testData(database), installation.path(database),
                  fs::copy_options::overwrite_existing);
    installation.settings("[DB]\r\nMain=" + installation.path(database) + "\r\n" + db +
                          "[Option]\r\ntext=" + installation.path("vorlage.txt") +
                          "\r\nMailer=" + (mailer.empty() ? installation.recorder() : mailer) +
                          "\r\nRCPT=chef@example.com\r\n" + options);
}

// The line the unattended run adds to a list it could not compose whole, for the failure it
// reported on stderr (as the list file holds it).
std::string incompleteLine(const std::string& reported) {
    const std::string prefix = "wiegenfestbote: ";
    std::string message = reported.substr(prefix.size());
    message.pop_back(); // the line end
    return cp1252::fromUtf8("Die Geburtstagsliste ist unvollständig: " + message + "\r\n");
}

// The unattended run without a display at the local time given (Installation::run fixes its own).
ProcessResult runAt(const Installation& installation, const std::string& when) {
    return runProcess(installation.command({"/go"}),
                      atFixedTime(installation.withoutDisplay(), when));
}

// The lines of 11 December 2026 in namen.mdb (UTF-8, CR LF).
const std::string namesOfDecember11 = "Đoković (0221 55555): 25 Jahre\r\n\r\n"
                                      "Łucja Wiśniewski (0171 2345678): 60 Jahre\r\n\r\n"
                                      "Gülşen Yılmaz (089 123456): 46 Jahre\r\n\r\n"
                                      "Игорь Зуев (030 998877): 35 Jahre\r\n\r\n";

struct CharsetCase {
    const char* what;
    const char* database;
    std::string templateContent;
    std::string option;
    std::string listFile;
};

TEST(ListCharacterSet, TheListFileIsWindows1252WhereEverythingFitsAndUtf8WithItsMarkOtherwise) {
    const std::string greeting = "Guten Morgen \x96 heute:\r\n";  // Windows-1252
    const std::string greetingUtf8 = "Guten Morgen – heute:\r\n"; // the same in UTF-8
    const std::string greetingPolish = "Dzień dobry – dziś:\r\n"; // beyond Windows-1252
    const CharsetCase cases[] = {
        {"names beyond, no setting", "namen.mdb", greeting, "",
         mark + greetingUtf8 + namesOfDecember11},
        {"names beyond, UTF-8", "namen.mdb", greeting, "Zeichensatz=UTF-8\r\n",
         mark + greetingUtf8 + namesOfDecember11},
        {"names beyond, Windows-1252", "namen.mdb", greeting, "Zeichensatz=Windows-1252\r\n",
         greeting + "?okovi? (0221 55555): 25 Jahre\r\n\r\n"
                    "?ucja Wi?niewski (0171 2345678): 60 Jahre\r\n\r\n"
                    "G\xFCl?en Y?lmaz (089 123456): 46 Jahre\r\n\r\n"
                    "????? ???? (030 998877): 35 Jahre\r\n\r\n"},
        {"everything fits, no setting: byte for byte as ever", "belegschaft.mdb", greeting, "",
         greeting + december11List()},
        {"everything fits, Windows-1252", "belegschaft.mdb", greeting,
         "Zeichensatz=Windows-1252\r\n", greeting + december11List()},
        {"everything fits, UTF-8", "belegschaft.mdb", greeting, "Zeichensatz=UTF-8\r\n",
         mark + greetingUtf8 +
             "Petra Abel (030 998877): 35 Jahre\r\n\r\n"
             "Jürgen Müller (089 123456): 46 Jahre\r\n\r\n"
             "Neumann (0221 55555): 25 Jahre\r\n\r\n"
             "Klaus Zimmermann (0171 2345678): 60 Jahre\r\n\r\n"},
        {"a UTF-8 template that fits", "belegschaft.mdb", greetingUtf8, "",
         greeting + december11List()},
        {"a UTF-8 template with its mark", "belegschaft.mdb", mark + greetingUtf8, "",
         greeting + december11List()},
        {"a UTF-8 template beyond Windows-1252", "belegschaft.mdb", greetingPolish, "",
         mark + greetingPolish +
             "Petra Abel (030 998877): 35 Jahre\r\n\r\n"
             "Jürgen Müller (089 123456): 46 Jahre\r\n\r\n"
             "Neumann (0221 55555): 25 Jahre\r\n\r\n"
             "Klaus Zimmermann (0171 2345678): 60 Jahre\r\n\r\n"},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        listSettings(installation, c.database, c.templateContent, c.option);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(installation.listFile()), c.listFile);
        ASSERT_TRUE(installation.waitForCalls(1))
            << result.err << " calls: " << installation.calls().size();
        EXPECT_EQ(installation.calls()[0].body, c.listFile);
    }
}

// The demo database has one birthday on every day of the year; from Thursday 10 to Monday
// 14 December 2026 these.
const std::string thursday = "Hannes Krause (0866 85607): 27 Jahre\r\n\r\n";
const std::string friday = "Felix Lange (0874 83829): 21 Jahre\r\n\r\n";
const std::string saturday = "Xenia Wolf (0200 99117): 44 Jahre\r\n\r\n";
const std::string sunday = "Eva Meyer (0719 10743): 56 Jahre\r\n\r\n";
const std::string monday = "G\xFClay de Boer (0441 77745): 41 Jahre\r\n\r\n";
const std::string demoGreeting = "Guten Morgen,\r\n\r\n";
const std::string mondayMorning = "2026-12-14 07:30:00";

std::string caughtUp(const std::string& heading, const std::string& lines) {
    return "Nachtr\xE4glich vom " + heading + ":\r\n" + lines;
}

struct CatchUpRun {
    const char* what;
    std::optional<std::string> remembered; // the file's content before the run; none: no file
    std::string option;                    // [Option] Nachholen
    std::string list;
    std::optional<std::string> rememberedAfter;
};

TEST(CatchUpRuns, TheDaysSinceTheLastListFollowTodaysPartUnderTheirHeadings) {
    const std::string mondayList = demoGreeting + monday;
    const CatchUpRun runs[] = {
        {"Friday sent, Monday", "2026-12-11\n", "Nachholen=3\r\n",
         mondayList + caughtUp("Samstag, 12. Dezember", saturday) +
             caughtUp("Sonntag, 13. Dezember", sunday),
         "2026-12-14\n"},
        {"Friday's mail failed: Thursday remembered", "2026-12-10\n", "Nachholen=3\r\n",
         mondayList + caughtUp("Freitag, 11. Dezember", friday) +
             caughtUp("Samstag, 12. Dezember", saturday) +
             caughtUp("Sonntag, 13. Dezember", sunday),
         "2026-12-14\n"},
        {"a gap longer than three days: three days back", "2026-12-01\n", "Nachholen=3\r\n",
         mondayList + caughtUp("Freitag, 11. Dezember", friday) +
             caughtUp("Samstag, 12. Dezember", saturday) +
             caughtUp("Sonntag, 13. Dezember", sunday),
         "2026-12-14\n"},
        {"four days back", "2026-12-01\n", "Nachholen=4\r\n",
         mondayList + caughtUp("Donnerstag, 10. Dezember", thursday) +
             caughtUp("Freitag, 11. Dezember", friday) +
             caughtUp("Samstag, 12. Dezember", saturday) +
             caughtUp("Sonntag, 13. Dezember", sunday),
         "2026-12-14\n"},
        {"Nachholen=0: as ever, nothing remembered", "2026-12-11\n", "Nachholen=0\r\n", mondayList,
         "2026-12-11\n"},
        {"no setting: as ever, nothing remembered", std::nullopt, "", mondayList, std::nullopt},
        {"no remembered day yet", std::nullopt, "Nachholen=3\r\n", mondayList, "2026-12-14\n"},
        {"a remembered day in the future: the clock went back", "2026-12-20\n", "Nachholen=3\r\n",
         mondayList, "2026-12-14\n"},
        {"the same day again", "2026-12-14\n", "Nachholen=3\r\n", mondayList, "2026-12-14\n"},
        {"a file without a day: today's list, reported", "gestern\n", "Nachholen=3\r\n", mondayList,
         "gestern\n"},
    };
    for (const CatchUpRun& run : runs) {
        SCOPED_TRACE(run.what);
        Installation installation;
        listSettings(installation, "demo.mdb", demoGreeting, run.option);
        const std::string remembered = installation.path("wiegenfestbote.gesendet");
        if (run.remembered) {
            writeFile(remembered, *run.remembered);
        }
        const ProcessResult result = runAt(installation, mondayMorning);
        const bool unreadable = run.remembered == "gestern\n";
        EXPECT_EQ(result.exitStatus, unreadable ? 1 : 0) << result.err;
        EXPECT_EQ(result.err, unreadable
                                  ? "wiegenfestbote: Der zuletzt versandte Tag kann nicht gelesen "
                                    "werden: Die Datei „" +
                                        remembered +
                                        "“ enthält kein Datum der Form JJJJ-MM-TT. Nachgeholt "
                                        "wird nichts, bis sie ein Datum enthält oder gelöscht "
                                        "ist.\n"
                                  : "");
        // Today's list is whole; the run says that days may be missing.
        const std::string list = unreadable ? run.list + incompleteLine(result.err) : run.list;
        EXPECT_EQ(readFile(installation.listFile()), list);
        ASSERT_TRUE(installation.waitForCalls(1))
            << result.err << " calls: " << installation.calls().size();
        EXPECT_EQ(installation.calls()[0].body, list);
        EXPECT_EQ(fs::exists(remembered), run.rememberedAfter.has_value());
        if (run.rememberedAfter) {
            EXPECT_EQ(readFile(remembered), *run.rememberedAfter);
        }
    }
}

// Friday's mailer cannot be started: Friday is not remembered, and Monday catches it up. A
// second run on Monday catches up nothing more.
TEST(CatchUpRuns, ADayWhoseListDidNotGoOutIsCaughtUpNextTime) {
    Installation installation;
    const std::string remembered = installation.path("wiegenfestbote.gesendet");
    writeFile(remembered, "2026-12-10\n");
    listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n", {},
                 installation.path("fehlt"));
    const ProcessResult failed = runAt(installation, "2026-12-11 07:30:00");
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(readFile(installation.listFile()), demoGreeting + friday);
    EXPECT_EQ(readFile(remembered), "2026-12-10\n");

    listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n");
    const ProcessResult sent = runAt(installation, mondayMorning);
    EXPECT_EQ(sent.exitStatus, 0) << sent.err;
    const std::string mondayList =
        demoGreeting + monday + caughtUp("Freitag, 11. Dezember", friday) +
        caughtUp("Samstag, 12. Dezember", saturday) + caughtUp("Sonntag, 13. Dezember", sunday);
    EXPECT_EQ(readFile(installation.listFile()), mondayList);
    EXPECT_EQ(readFile(remembered), "2026-12-14\n");

    const ProcessResult again = runAt(installation, mondayMorning);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(readFile(installation.listFile()), demoGreeting + monday);
    ASSERT_TRUE(installation.waitForCalls(2));
    EXPECT_EQ(installation.calls().size(), 2u);
}

// The daily run waits for the mailer: the day is remembered when the mailer sent the list (0)
// or kept it in its queue for a later try (75, the run's status then too); not otherwise.
TEST(CatchUpRuns, TheDayIsRememberedWhenTheMailerSentOrQueuedTheList) {
    const std::pair<int, bool> cases[] = {{0, true}, {75, true}, {1, false}};
    for (const auto& [status, remembered] : cases) {
        SCOPED_TRACE(status);
        Installation installation;
        const std::string mailer = installation.script(
            "mailer-" + std::to_string(status), "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n", {}, mailer);
        const std::string sentDay = installation.path("wiegenfestbote.gesendet");
        writeFile(sentDay, "2026-12-11\n");
        const ProcessResult result = runAt(installation, mondayMorning);
        EXPECT_EQ(result.exitStatus, status) << result.err;
        EXPECT_EQ(readFile(sentDay), remembered ? "2026-12-14\n" : "2026-12-11\n");
    }
}

// The settings of who is listed and how, on the real program: 29 February in a year without it
// and in a leap year, the age left out, a hiding column.
struct RulesRun {
    const char* what;
    const char* database;
    std::string when;
    std::string options;
    std::string db;
    std::string list;
};

TEST(ListRulesRuns, LeapDayAgeAndHidingColumnAsSet) {
    const std::string fischer39 = "Maria Fischer (0391 1234): 39 Jahre\r\n\r\n";
    const std::string fischer40 = "Maria Fischer (0391 1234): 40 Jahre\r\n\r\n";
    const std::string wagner28 = "Tom Wagner (0631 8080): 28 Jahre\r\n\r\n";
    const std::string none = "Keine Geburtstage am heutigen Tag.\r\n";
    const RulesRun runs[] = {
        {"2027-02-28, as ever", "belegschaft.mdb", "2027-02-28 07:30:00", "", "", none},
        {"2027-02-28, 28.02.", "belegschaft.mdb", "2027-02-28 07:30:00", "Schaltjahr=28.02.\r\n",
         "", fischer39},
        {"2027-02-28, 01.03.", "belegschaft.mdb", "2027-02-28 07:30:00", "Schaltjahr=01.03.\r\n",
         "", none},
        {"2027-03-01, 01.03.", "belegschaft.mdb", "2027-03-01 07:30:00", "Schaltjahr=01.03.\r\n",
         "", fischer39 + wagner28},
        {"2027-03-01, 28.02.", "belegschaft.mdb", "2027-03-01 07:30:00", "Schaltjahr=28.02.\r\n",
         "", wagner28},
        {"2028-02-28, 28.02.", "belegschaft.mdb", "2028-02-28 07:30:00", "Schaltjahr=28.02.\r\n",
         "", none},
        {"2028-02-29, 01.03.", "belegschaft.mdb", "2028-02-29 07:30:00", "Schaltjahr=01.03.\r\n",
         "", fischer40},
        {"2028-03-01, 01.03.", "belegschaft.mdb", "2028-03-01 07:30:00", "Schaltjahr=01.03.\r\n",
         "", "Tom Wagner (0631 8080): 29 Jahre\r\n\r\n"},
        {"no age", "belegschaft.mdb", "2026-12-11 07:30:00", "Alter=nein\r\n", "",
         "Petra Abel (030 998877)\r\n\r\nJ\xFCrgen M\xFCller (089 123456)\r\n\r\n"
         "Neumann (0221 55555)\r\n\r\nKlaus Zimmermann (0171 2345678)\r\n\r\n"},
        {"hidden", "ausblenden97.mdb", "2026-12-11 07:30:00", "", "Ausblenden=Ausblenden\r\n",
         "Petra Abel (030 998877): 35 Jahre\r\n\r\n"},
        {"hiding column not set", "ausblenden97.mdb", "2026-12-11 07:30:00", "", "",
         "Petra Abel (030 998877): 35 Jahre\r\n\r\nJ\xFCrgen M\xFCller (089 123456): 46 "
         "Jahre\r\n\r\n"},
    };
    for (const RulesRun& run : runs) {
        SCOPED_TRACE(run.what);
        Installation installation;
        listSettings(installation, run.database, demoGreeting, run.options, run.db);
        const ProcessResult result = runAt(installation, run.when);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(readFile(installation.listFile()), demoGreeting + run.list);
    }
}

TEST(ListRulesRuns, AHidingColumnThatDoesNotExistIsReportedAndTheTemplateGoesOut) {
    Installation installation;
    listSettings(installation, "belegschaft.mdb", demoGreeting, "", "Ausblenden=Geheim\r\n");
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "wiegenfestbote: In der Tabelle „u_fahrer“ der Datenbank „" +
                              installation.path("belegschaft.mdb") +
                              "“ fehlt die Spalte „Geheim“.\n");
    EXPECT_EQ(readFile(installation.listFile()), demoGreeting + incompleteLine(result.err));
}

// The data page of u_fahrer in belegschaft.mdb (Jet 4): the page of type 1 that holds Abel.
std::size_t dataPageOfAbel(const std::string& file) {
    const std::string abel("A\0b\0e\0l\0", 8);
    for (std::size_t page = 0; (page + 1) * 4096 <= file.size(); ++page) {
        if (file[page * 4096] == 1 &&
            file.substr(page * 4096, 4096).find(abel) != std::string::npos) {
            return page;
        }
    }
    throw std::runtime_error("no data page holds Abel");
}

// A list that is not whole goes out marked as such, with a non-zero exit; a failure that did not
// touch the list (a value cut in the settings) leaves it unmarked, and still ends non-zero.
TEST(ListsNotWhole, TheUnattendedRunMarksTheListAndEndsNonZero) {
    const std::string recipients = [] {
        std::string list;
        for (int i = 0; list.size() < 3000; ++i) {
            list += "empfaenger" + std::to_string(i) + "@example.com,";
        }
        return list.substr(0, 3000);
    }();
    struct Case {
        const char* what;
        bool damaged;          // the data page of u_fahrer zeroed
        std::string recipient; // RCPT
        int exitStatus;
        std::string failure; // a part of the line on stderr
        std::string list;    // behind the greeting; the incomplete line follows when marked
        bool marked;
    };
    const Case cases[] = {
        {"a lost data page", true, "chef@example.com", 1,
         "ist beschädigt: Die Seitenliste der Tabelle „u_fahrer“ nennt eine Seite",
         "Keine Geburtstage am heutigen Tag.\r\n", true},
        {"RCPT of 3000 characters", false, recipients, 78,
         "Der Eintrag „RCPT“ im Abschnitt [Option] von „", test::december11List(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        installation.standardSettings(demoGreeting, c.recipient);
        if (c.damaged) {
            std::string file = readFile(installation.path("belegschaft.mdb"));
            file.replace(dataPageOfAbel(file) * 4096, 4096, std::string(4096, '\0'));
            writeFile(installation.path("belegschaft.mdb"), file);
        }
        const ProcessResult result = runAt(installation, "2026-12-11 07:30:00");
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_NE(result.err.find(c.failure), std::string::npos) << result.err;
        EXPECT_EQ(readFile(installation.listFile()),
                  demoGreeting + c.list + (c.marked ? incompleteLine(result.err) : ""));
        // The mailer is started all the same, with the value as it was cut.
        const std::vector<MailerCall> calls = installation.calls();
        ASSERT_EQ(calls.size(), 1u);
        const std::string recipient = c.recipient.substr(0, 2047);
        EXPECT_TRUE(std::ranges::any_of(calls[0].arguments, [&](const std::string& argument) {
            return argument.ends_with(":" + recipient);
        }));
    }
}

// /pruefen names a value cut in the settings and a damaged file.
TEST(ListsNotWhole, TheCheckNamesACutValueAndADamagedFile) {
    Installation installation;
    installation.standardSettings(demoGreeting, std::string(3000, 'a') + "@example.com");
    std::string file = readFile(installation.path("belegschaft.mdb"));
    file.replace(dataPageOfAbel(file) * 4096, 4096, std::string(4096, '\0'));
    writeFile(installation.path("belegschaft.mdb"), file);
    const ProcessResult result = installation.run({"/pruefen"}, installation.withoutDisplay());
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.out.find("Der Eintrag „RCPT“ im Abschnitt [Option] von „" +
                              installation.path("wiegenfestbote.ini") +
                              "“ ist 3012 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("„Komprimieren und Reparieren“"), std::string::npos) << result.out;
}

// The whole way: the program writes the list of namen.mdb, our mailer reads it and sends it to
// an aiosmtpd server on loopback; Python's email package reads every name from what arrived.
TEST(ListCharacterSet, NamesBeyondWindows1252ArriveIntactInTheMail) {
    Installation installation;
    TempDir server;
    const std::string store = server / "store";
    fs::create_directory(store);
    const std::string ready = server / "port";
    BackgroundProcess smtp({"/usr/bin/python3", "-I",
                            std::string(WFB_MAILER_TEST_SCRIPTS) + "/smtpserver.py", "--store",
                            store, "--ready", ready});
    std::string port;
    ASSERT_TRUE(waitFor(
        [&] {
            port = fs::exists(ready) ? readFile(ready) : "";
            return !port.empty() && port.back() == '\n';
        },
        std::chrono::seconds(60)));
    port.pop_back();

    const std::string mailer = installation.path("wiegenfestbote-mailer");
    fs::copy_file(WFB_MAILER_PROGRAM, mailer);
    writeFile(installation.path("wiegenfestbote-mailer.ini"),
              "[SMTP]\r\nServer=smtp://127.0.0.1:" + port + "\r\nStartTLS=no\r\n");
    const std::string greeting = "Guten Morgen,\r\n\r\n";
    listSettings(installation, "namen.mdb", greeting, "", {}, mailer);
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;

    std::string message;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(store)) {
                if (entry.path().extension() == ".eml") {
                    message = entry.path();
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(60)));
    // The mailer is done once it has put the message among those sent.
    const std::string sent = installation.path("outbox/gesendet");
    EXPECT_TRUE(waitFor([&] { return fs::exists(sent) && !fs::is_empty(sent); }));
    const std::string body = server / "body";
    const ProcessResult parsed =
        runProcess({"/usr/bin/python3", "-I",
                    std::string(WFB_MAILER_TEST_SCRIPTS) + "/mailcheck.py", message, body});
    ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
    EXPECT_NE(parsed.out.find("charset: utf-8"), std::string::npos) << parsed.out;
    EXPECT_EQ(readFile(body), greeting + namesOfDecember11);
}

// Under a real X server: the window shows every name as stored (read back through the
// clipboard, as a user would copy it), and "Senden" writes them intact.
class ListUnderX : public ::testing::Test {
protected:
    XServer x;
    TempDir runtime;

    ProcessOptions onDisplay() const { return atFixedTime(x.programOptions(runtime.path())); }

    std::string clipboard() const {
        ProcessOptions options;
        options.environment["DISPLAY"] = x.display();
        options.timeout = std::chrono::seconds(20);
        return runProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, options).out;
    }
};

TEST_F(ListUnderX, NamesBeyondWindows1252AreIntactInTheWindowTheListFileAndTheMail) {
    Installation installation;
    const std::string greeting = "Dzień dobry,\r\nheute:\r\n";
    listSettings(installation, "namen.mdb", greeting, "");
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window =
        x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wiegenfestbote$"});
    ASSERT_FALSE(window.empty());

    // The text area has the focus: select all of it and copy it.
    x.xdotool({"windowfocus", "--sync", window});
    x.xdotool({"key", "--window", window, "ctrl+a", "ctrl+c"});
    std::string shown;
    waitFor([&] {
        shown = clipboard();
        return !shown.empty();
    });
    std::string expected = greeting + namesOfDecember11;
    for (auto at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at)) {
        expected.erase(at, 1);
        ++at;
    }
    EXPECT_EQ(shown, expected);

    x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
    ASSERT_TRUE(installation.waitForCalls(1));
    EXPECT_EQ(readFile(installation.listFile()), mark + greeting + namesOfDecember11);
    EXPECT_EQ(installation.calls()[0].body, mark + greeting + namesOfDecember11);
}

} // namespace
} // namespace wfb::test
