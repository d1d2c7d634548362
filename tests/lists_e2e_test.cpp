// SPDX-License-Identifier: GPL-3.0-or-later
// The list's own settings on the real program, copied into a folder of its own with the date
// fixed by libfaketime: names beyond Windows-1252 in the window, the list file and what the
// mailer is handed, and the list file's character set.

#include "support/installation.h"
#include "support/pgserver.h"
#include "support/testdata.h"
#include "support/xserver.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

// Drives the installed program end to end, with a fresh Installation for each case. listSettings
// writes the template, copies a test database and writes the settings. runAt or Installation::run
// then starts the program with a fixed clock, and each test compares the list file, the recorded
// mailer calls, stderr and the exit status with exact expected bytes. The groups cover the list
// file's character set, catching up the days after the day remembered in wiegenfestbote.gesendet,
// working days, holidays, look-ahead and anniversaries over Access and over a PostgreSQL server,
// leap-day and hiding rules, lists that are not whole, a real SMTP delivery and the window under
// X. mark holds the three bytes that the expectations put before every list file written as UTF-8.
const std::string mark = "\xEF\xBB\xBF";

// Settings over a copy of a test database, with a template and further entries of [Option]
// and [DB]; the recording mailer unless another is named.
void listSettings(const Installation& installation, const std::string& database,
                  const std::string& templateContent, const std::string& options,
                  const std::string& db = {}, const std::string& mailer = {}) {
    // The template always goes to vorlage.txt in the installation folder. A second call on the
    // same installation, as the catch-up test makes, replaces it.
    writeFile(installation.path("vorlage.txt"), templateContent);
    // Without overwrite_existing, copy_file fails when the target exists, so a second listSettings
    // on one installation would throw instead of refreshing the copy.
    fs::copy_file(testData(database), installation.path(database),
                  fs::copy_options::overwrite_existing);
    // Entries in db land inside [DB] right after Main=, so they must end with CR LF themselves.
    // The [Option] entries come after Mailer= and RCPT=. An empty mailer names the recorder, whose
    // calls calls() and waitForCalls then see.
    installation.settings("[DB]\r\nMain=" + installation.path(database) + "\r\n" + db +
                          "[Option]\r\ntext=" + installation.path("vorlage.txt") +
                          "\r\nMailer=" + (mailer.empty() ? installation.recorder() : mailer) +
                          "\r\nRCPT=chef@example.com\r\n" + options);
}

// The line the unattended run adds to a list it could not compose whole, for the failure it
// reported on stderr (as the list file holds it).
std::string incompleteLine(const std::string& reported) {
    // Precondition: reported begins with exactly this prefix and ends in one "\n". The result is
    // only right for a single-line report.
    const std::string prefix = "wiegenfestbote: ";
    // Drops the program name. For example "wiegenfestbote: X\n" becomes "X\n" here and "X" after
    // pop_back.
    std::string message = reported.substr(prefix.size());
    message.pop_back(); // the line end
    // The expected line is built in UTF-8 and converted, because the list file holds it in
    // Windows-1252. The CR LF matches the list file's line ends.
    return cp1252::fromUtf8("Die Geburtstagsliste ist unvollständig: " + message + "\r\n");
}

// The unattended run without a display at the local time given (Installation::run fixes its own).
ProcessResult runAt(const Installation& installation, const std::string& when) {
    // Unlike Installation::run, the caller picks the local time, given as "YYYY-MM-DD HH:MM:SS".
    // The run is always /go and has no display.
    return runProcess(installation.command({"/go"}),
                      atFixedTime(installation.withoutDisplay(), when));
}

// The lines of 11 December 2026 in namen.mdb (UTF-8, CR LF).
const std::string namesOfDecember11 = "Đoković (0221 55555): 25 Jahre\r\n\r\n"
                                      "Łucja Wiśniewski (0171 2345678): 60 Jahre\r\n\r\n"
                                      "Gülşen Yılmaz (089 123456): 46 Jahre\r\n\r\n"
                                      "Игорь Зуев (030 998877): 35 Jahre\r\n\r\n";

// One row of the character-set test. listFile holds the exact bytes expected both in the list file
// and as the mail body, since the mailer is handed the file as written.
struct CharsetCase {
    const char* what;
    const char* database;
    std::string templateContent;
    std::string option;
    std::string listFile;
};

// Without Zeichensatz, the program writes Windows-1252 when everything fits and otherwise UTF-8
// with mark. An explicit setting forces either one.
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
    // A fresh Installation for each case keeps an earlier case's list file, settings or recorded
    // calls from leaking into the next.
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        listSettings(installation, c.database, c.templateContent, c.option);
        // Installation::run fixes its own time. The expectations only hold because that time falls
        // on 11 December 2026, the day of namesOfDecember11 and december11List().
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(installation.listFile()), c.listFile);
        // ASSERT ends the whole test, not just this case, so calls()[0] below is never read from
        // an empty vector.
        ASSERT_TRUE(installation.waitForCalls(1))
            << result.err << " calls: " << installation.calls().size();
        // The recorded body equals the list file byte for byte, mark included.
        EXPECT_EQ(installation.calls()[0].body, c.listFile);
    }
}

// The demo database has one birthday on every day of the year; from Thursday 10 to Monday
// 14 December 2026 these.
const std::string thursday = "Hannes Krause (0866 85607): 27 Jahre\r\n\r\n";
// Like the other day constants, this is already in the list file's bytes, so it is compared
// without cp1252::fromUtf8.
const std::string friday = "Felix Lange (0874 83829): 21 Jahre\r\n\r\n";
const std::string saturday = "Xenia Wolf (0200 99117): 44 Jahre\r\n\r\n";
const std::string sunday = "Eva Meyer (0719 10743): 56 Jahre\r\n\r\n";
const std::string monday = "G\xFClay de Boer (0441 77745): 41 Jahre\r\n\r\n";
// The template of most tests below, so every expected list begins with it.
const std::string demoGreeting = "Guten Morgen,\r\n\r\n";
// Monday 14 December 2026, the day of most catch-up runs, at half past seven.
const std::string mondayMorning = "2026-12-14 07:30:00";

// Builds a catch-up heading plus its lines. It is spelled in the list file's bytes, unlike
// after(), whose UTF-8 text is converted later.
std::string caughtUp(const std::string& heading, const std::string& lines) {
    return "Nachtr\xE4glich vom " + heading + ":\r\n" + lines;
}

// One case of the catch-up test. wiegenfestbote.gesendet holds the last day whose list went out,
// as "YYYY-MM-DD\n".
struct CatchUpRun {
    const char* what;
    std::optional<std::string> remembered; // the file's content before the run; none: no file
    std::string option;                    // [Option] Nachholen
    // The exact list file and mail body. It is empty where sends is false, because then no list
    // file may exist.
    std::string list;
    // The file's content after the run. none means the file must not exist then.
    std::optional<std::string> rememberedAfter;
    // Whether the run sends: not when the day remembered says today's list went out already.
    bool sends = true;
};

TEST(CatchUpRuns, TheDaysSinceTheLastListFollowTodaysPartUnderTheirHeadings) {
    // Today's part always comes first, and the caught-up days follow it in date order under their
    // headings.
    const std::string mondayList = demoGreeting + monday;
    // Nachholen=N caps the days caught up before today. With 2026-12-01 remembered, 3 gives Friday
    // to Sunday and 4 gives Thursday to Sunday. The remembered day itself is never repeated, so
    // 2026-12-11 yields only the 12th and 13th. Nachholen=0 and no setting leave the file as it
    // was, or absent.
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
        // A later day remembered (a list that covered days ahead, or a clock that went back) is
        // never moved back, and a /go on a day whose list went out sends nothing.
        {"a remembered day in the future", "2026-12-20\n", "Nachholen=3\r\n", "", "2026-12-20\n",
         false},
        {"the same day again", "2026-12-14\n", "Nachholen=3\r\n", "", "2026-12-14\n", false},
        {"a file without a day: today's list, reported", "gestern\n", "Nachholen=3\r\n", mondayList,
         "gestern\n"},
    };
    for (const CatchUpRun& run : runs) {
        SCOPED_TRACE(run.what);
        Installation installation;
        listSettings(installation, "demo.mdb", demoGreeting, run.option);
        // The file the program reads and writes beside the database copy.
        const std::string remembered = installation.path("wiegenfestbote.gesendet");
        // A case with none leaves no file, which the program treats as no day remembered yet.
        if (run.remembered) {
            writeFile(remembered, *run.remembered);
        }
        const ProcessResult result = runAt(installation, mondayMorning);
        // A run that sends nothing still ends with 0. It writes no list file, starts no mailer and
        // leaves the remembered day unchanged.
        if (!run.sends) {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            // substr(0, 10) keeps only the YYYY-MM-DD of the file's content, dropping its "\n".
            EXPECT_EQ(result.err, "wiegenfestbote: Nichts gesendet: Die Liste vom 2026-12-14 ist "
                                  "schon übergeben (vermerkt bis " +
                                      run.rememberedAfter->substr(0, 10) + " in „" + remembered +
                                      "“)\n");
            EXPECT_FALSE(fs::exists(installation.listFile()));
            EXPECT_TRUE(installation.calls().empty());
            EXPECT_EQ(readFile(remembered), *run.rememberedAfter);
            continue;
        }
        // The only case whose file holds no date. Its run sends today's list but ends with 1 and
        // marks the list as incomplete.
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
        // Compares existence with has_value, so a file that should not appear, or one that should
        // be written, is caught before its content is read.
        EXPECT_EQ(fs::exists(remembered), run.rememberedAfter.has_value());
        if (run.rememberedAfter) {
            EXPECT_EQ(readFile(remembered), *run.rememberedAfter);
        }
    }
}

// Friday's mailer cannot be started: Friday is not remembered, and Monday catches it up. A
// second run on Monday sends nothing: Monday's list went out.
TEST(CatchUpRuns, ADayWhoseListDidNotGoOutIsCaughtUpNextTime) {
    // One installation serves both days, so the remembered file and the list file carry over from
    // Friday's run to Monday's.
    Installation installation;
    const std::string remembered = installation.path("wiegenfestbote.gesendet");
    writeFile(remembered, "2026-12-10\n");
    // Nothing is written at path("fehlt"), so the mailer named there cannot be started.
    listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n", {},
                 installation.path("fehlt"));
    // Friday 11 December, with Thursday remembered.
    const ProcessResult failed = runAt(installation, "2026-12-11 07:30:00");
    EXPECT_EQ(failed.exitStatus, 1);
    // The list is still written, with just Friday's part, because nothing lies between Thursday
    // and Friday.
    EXPECT_EQ(readFile(installation.listFile()), demoGreeting + friday);
    // The failed start leaves Thursday remembered, which lets Monday catch Friday up.
    EXPECT_EQ(readFile(remembered), "2026-12-10\n");

    // The settings are rewritten with the recorder as mailer. The database copy is replaced too,
    // which overwrite_existing permits.
    listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n");
    // With Thursday still remembered, Monday catches up Friday, Saturday and Sunday under
    // Nachholen=3.
    const ProcessResult sent = runAt(installation, mondayMorning);
    EXPECT_EQ(sent.exitStatus, 0) << sent.err;
    const std::string mondayList =
        demoGreeting + monday + caughtUp("Freitag, 11. Dezember", friday) +
        caughtUp("Samstag, 12. Dezember", saturday) + caughtUp("Sonntag, 13. Dezember", sunday);
    EXPECT_EQ(readFile(installation.listFile()), mondayList);
    EXPECT_EQ(readFile(remembered), "2026-12-14\n");

    // Waits for Monday's recorded call before the second run, so the count checked at the end is
    // complete.
    ASSERT_TRUE(installation.waitForCalls(1));
    const ProcessResult again = runAt(installation, mondayMorning);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    // Only the start is checked, since the rest of the message names the remembered file's path.
    EXPECT_TRUE(again.err.starts_with("wiegenfestbote: Nichts gesendet: Die Liste vom 2026-12-14 "
                                      "ist schon übergeben"))
        << again.err;
    // The second run leaves the first Monday run's list file as it was.
    EXPECT_EQ(readFile(installation.listFile()), mondayList);
    EXPECT_EQ(readFile(remembered), "2026-12-14\n");
    // Exactly one call means the second run did not start the mailer.
    EXPECT_EQ(installation.calls().size(), 1u);
}

// The daily run follows the mailer: the day is remembered when the mailer said it has the list
// safe (our mailer does once it is sent or stored in its queue; the run's status is still the
// mailer's), or, from a mailer that says nothing, when it ended with 0; not otherwise.
TEST(CatchUpRuns, TheDayIsRememberedWhenTheMailerSentOrQueuedTheList) {
    // status is the mailer's exit code. saysTaken is whether it writes to the hand-over
    // descriptor. remembered is whether the day must move to Monday.
    struct Case {
        int status;
        bool saysTaken;
        bool remembered;
    };
    // A status of 0 alone is enough. 75 counts only with the word, and so does 78. 1 never counts.
    // In every case the run's own exit status stays the mailer's.
    const Case cases[] = {{0, false, true},
                          {75, false, false},
                          {75, true, true},
                          {78, true, true},
                          {1, false, false}};
    for (const auto& [status, saysTaken, remembered] : cases) {
        SCOPED_TRACE(std::to_string(status) + (saysTaken ? " taken" : ""));
        Installation installation;
        // A shell script per case. When saysTaken is set, it writes "taken" to the descriptor
        // whose number the environment variable WIEGENFESTBOTE_UEBERGABE_FD holds, then exits with
        // the status.
        const std::string mailer = installation.script(
            "mailer-" + std::to_string(status),
            "#!/bin/sh\n" +
                std::string(saysTaken ? "echo taken >&$WIEGENFESTBOTE_UEBERGABE_FD\n" : "") +
                "exit " + std::to_string(status) + "\n");
        listSettings(installation, "demo.mdb", demoGreeting, "Nachholen=3\r\n", {}, mailer);
        const std::string sentDay = installation.path("wiegenfestbote.gesendet");
        // Friday remembered, so a Monday run would move the day to 2026-12-14 only when the
        // mailer's answer counts as taken.
        writeFile(sentDay, "2026-12-11\n");
        const ProcessResult result = runAt(installation, mondayMorning);
        // The program passes on the mailer's exit status unchanged, even where the day is
        // remembered.
        EXPECT_EQ(result.exitStatus, status) << result.err;
        EXPECT_EQ(readFile(sentDay), remembered ? "2026-12-14\n" : "2026-12-11\n");
    }
}

// Working days, holidays, days ahead, look-ahead and anniversaries, on the real program over the
// Access file and over a database server holding the same rows.

// The demo database's active birthday of each day used below: name, telephone, year of birth.
const std::map<std::string, std::pair<std::string, int>> demoBirthdays = {
    {"01-01", {"Zoe Krause (050 76562)", 2004}},
    {"01-02", {"Karla Braun (0217 16816)", 1979}},
    {"01-03", {"Lukas Lehmann (0179 78585)", 1958}},
    {"01-05", {"Ben Meyer (0773 98366)", 1972}},
    {"01-06", {"Sören Schmitt (0426 46128)", 1975}},
    {"02-26", {"Eva Klein (0886 13072)", 1982}},
    {"02-27", {"Vera von Berg (0212 82109)", 1990}},
    {"02-28", {"Noah Richter (0633 30011)", 1986}},
    {"02-29", {"Rosa Koch (0270 50266)", 1988}},
    {"03-01", {"Noah Wolf (0848 73973)", 1997}},
    {"04-02", {"Simon Schröder (0282 23196)", 1983}},
    {"04-03", {"Lukas Meier (0392 79917)", 2005}},
    {"04-04", {"Ida Wolf (0120 72552)", 1995}},
    {"04-05", {"Simon Weiß (0708 77182)", 1962}},
    {"04-06", {"David Koch (0288 81403)", 1972}},
    {"04-07", {"Ida Hartmann (0883 15583)", 1985}},
    {"04-30", {"Björn de Boer (0213 49806)", 1975}},
    {"05-01", {"Mia Hartmann (0827 96985)", 1991}},
    {"05-02", {"Ida Krüger (0588 89879)", 2001}},
    {"05-03", {"Xenia Klein (0392 72716)", 2004}},
    {"05-04", {"Jonas Richter (0777 38118)", 1989}},
    {"06-03", {"Simon Werner (0672 54041)", 1985}},
    {"06-04", {"Willi Klein (0151 51421)", 1991}},
    {"08-14", {"Sören Bauer (0130 21348)", 1976}},
    {"08-15", {"Quirin Koch (0608 27883)", 1966}},
    {"08-16", {"Felix Fischer (0895 67634)", 1996}},
    {"08-17", {"Hannes Öztürk (0594 92221)", 2005}},
    {"12-10", {"Hannes Krause (0866 85607)", 1999}},
    {"12-11", {"Felix Lange (0874 83829)", 2005}},
    {"12-12", {"Xenia Wolf (0200 99117)", 1982}},
    {"12-13", {"Eva Meyer (0719 10743)", 1970}},
    {"12-14", {"Gülay de Boer (0441 77745)", 1985}},
    {"12-23", {"Paul Schwarz (0569 66670)", 1975}},
    {"12-24", {"Xenia von Berg (0837 90019)", 1972}},
    {"12-25", {"Ben Fischer (0437 19260)", 1974}},
    {"12-26", {"Clara Schmitt (0677 34431)", 1979}},
    {"12-27", {"Eva Neumann (0909 17281)", 1963}},
    {"12-28", {"Björn Schmidt (0486 89824)", 1959}},
    {"12-30", {"Karla Neumann (0630 84660)", 1976}},
    {"12-31", {"Noah Weber (0747 10492)", 1989}},
};

// The entry line of the demo's birthday on the day ("2026-12-11"), the age reached that year,
// with its empty line; "runder Geburtstag" marks it where asked.
std::string born(const std::string& day, bool round = false) {
    // day.substr(5) gives the "MM-DD" key. at throws std::out_of_range for a day missing from
    // demoBirthdays, which ends the test.
    const auto& [name, year] = demoBirthdays.at(day.substr(5));
    // The age is the run's year minus the year of birth. For "2026-12-11" that is 2026 - 2005 =
    // 21, as in friday.
    return name + ": " + std::to_string(std::stoi(day.substr(0, 4)) - year) + " Jahre" +
           (round ? " – runder Geburtstag" : "") + "\r\n\r\n";
}

// A UTF-8 heading, so it is only used where the expected list goes through cp1252::fromUtf8.
std::string ahead(const std::string& day) {
    return "Vorab für " + day + ":\r\n";
}

// The heading of a caught-up day, in UTF-8 like ahead().
std::string after(const std::string& day) {
    return "Nachträglich vom " + day + ":\r\n";
}

// The demo's rows and those of jubilaeen97.mdb in tables "demo" and "jubilaeen" on the server.
void loadCalendarTables(const PostgresServer& server) {
    // Exports u_fahrer of an Access test file with mdb-export, with timestamps formatted for
    // PostgreSQL. It writes the CSV into the server's folder and returns its path. EXPECT rather
    // than ASSERT lets a failed export go on with whatever output it gave.
    const auto exported = [&](const std::string& database) {
        const ProcessResult result = runProcess(
            {"/usr/bin/mdb-export", "-T", "%Y-%m-%d %H:%M:%S", testData(database), "u_fahrer"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const std::string csv = server.folder() + "/" + database + ".csv";
        writeFile(csv, result.out);
        return csv;
    };
    // \copy is a psql meta-command that reads the CSV on the client side. The raw tables take the
    // exported columns as they are. The final tables quote the mixed-case column names the
    // settings use, cast birthdays to dates and turn the integer flags into booleans with <> 0.
    // They keep the Access row order through ORDER BY.
    server.sql("CREATE TABLE demo_rows (id int, nr text, vorname text, nachname text, telefon "
               "text, geburtstag timestamp, aktiv int, eintritt timestamp);\n"
               "\\copy demo_rows FROM '" +
               exported("demo.mdb") +
               "' CSV HEADER\n"
               "CREATE TABLE demo AS SELECT vorname AS \"Vorname\", nachname AS \"Nachname\","
               " telefon AS \"Telefon\", geburtstag::date AS \"Geburtstag\", aktiv <> 0 AS aktiv,"
               " eintritt AS \"Eintritt\" FROM demo_rows ORDER BY id;\n"
               "CREATE TABLE jubilaeen_rows (nr int, bemerkung text, vorname text, nachname text,"
               " telefon text, geburtstag timestamp, aktiv int, ausblenden int, eintritt "
               "timestamp);\n"
               "\\copy jubilaeen_rows FROM '" +
               exported("jubilaeen97.mdb") +
               "' CSV HEADER\n"
               "CREATE TABLE jubilaeen AS SELECT vorname AS \"Vorname\", nachname AS \"Nachname\","
               " telefon AS \"Telefon\", geburtstag::date AS \"Geburtstag\", aktiv <> 0 AS aktiv,"
               " ausblenden <> 0 AS \"Ausblenden\", eintritt::date AS \"Eintritt\""
               " FROM jubilaeen_rows ORDER BY nr;\n");
}

// One case of the calendar test, run once over the Access copy and once over the server.
struct CalendarRun {
    const char* what;
    const char* database; // demo.mdb or jubilaeen97.mdb
    std::string day;      // the day of the run, 07:30
    std::string options;  // of [Option]
    std::string db;       // of [DB]
    // The remembered file's content before the run. none means no file.
    std::optional<std::string> remembered;
    std::string list; // below the greeting, in UTF-8
    // The content expected afterwards. none means no file may exist.
    std::optional<std::string> rememberedAfter;
};

TEST(CalendarRuns, FreeDaysAheadOrCaughtUpHolidaysLookAheadAndAnniversaries) {
    // Monday to Friday with the Bavarian holidays, plus 24 and 31 December as free days.
    const std::string office = "Arbeitstage=Mo-Fr\r\nFeiertage=BY,24.12.,31.12.\r\n";
    const std::string northRhine = "Arbeitstage=Mo-Fr\r\nFeiertage=NW\r\n";
    // Service anniversaries at 10 and 25 years, and 60 as a round birthday.
    const std::string anniversaries = "Jubilaeen=10,25\r\nRundeGeburtstage=60\r\n";
    // These are [DB] entries naming the columns for the entry date and for hiding.
    const std::string entryAndHiding = "Eintritt=Eintritt\r\nAusblenden=Ausblenden\r\n";
    // The line a list holds when nobody has a birthday that day.
    const std::string none = "Keine Geburtstage am heutigen Tag.\r\n";
    // Maundy Thursday 2026 in Bayern and in Nordrhein-Westfalen alike: Good Friday to Easter
    // Monday ahead.
    const std::string maundyThursday =
        born("2026-04-02") + ahead("Freitag, 3. April") + born("2026-04-03") +
        ahead("Samstag, 4. April") + born("2026-04-04") + ahead("Sonntag, 5. April") +
        born("2026-04-05") + ahead("Montag, 6. April") + born("2026-04-06");
    // By default a run before free days lists them ahead and remembers the last day covered. For
    // example Friday 11 December remembers 2026-12-13, so Monday lists only itself. With
    // FreieTage=nachher those days follow as caught up on the next working day. Vorschau counts
    // from the last day covered: with Vorschau=1, Friday's list looks ahead to Monday 14. Runs
    // without Arbeitstage and without a remembered day leave no file.
    const CalendarRun runs[] = {
        {"Friday: the weekend ahead", "demo.mdb", "2026-12-11", office, "", "2026-12-10\n",
         born("2026-12-11") + ahead("Samstag, 12. Dezember") + born("2026-12-12") +
             ahead("Sonntag, 13. Dezember") + born("2026-12-13"),
         "2026-12-13\n"},
        {"Monday after it: Monday alone", "demo.mdb", "2026-12-14", office, "", "2026-12-13\n",
         born("2026-12-14"), "2026-12-14\n"},
        {"a missed Friday: Monday catches up Friday and the weekend", "demo.mdb", "2026-12-14",
         office, "", "2026-12-10\n",
         born("2026-12-14") + after("Freitag, 11. Dezember") + born("2026-12-11") +
             after("Samstag, 12. Dezember") + born("2026-12-12") + after("Sonntag, 13. Dezember") +
             born("2026-12-13"),
         "2026-12-14\n"},
        {"nachher: Friday alone", "demo.mdb", "2026-12-11", office + "FreieTage=nachher\r\n", "",
         "2026-12-10\n", born("2026-12-11"), "2026-12-11\n"},
        {"nachher: Monday catches up the weekend", "demo.mdb", "2026-12-14",
         office + "FreieTage=nachher\r\n", "", "2026-12-11\n",
         born("2026-12-14") + after("Samstag, 12. Dezember") + born("2026-12-12") +
             after("Sonntag, 13. Dezember") + born("2026-12-13"),
         "2026-12-14\n"},
        {"the Thursday before 1 May, a Friday", "demo.mdb", "2026-04-30", office, "",
         "2026-04-29\n",
         born("2026-04-30") + ahead("Freitag, 1. Mai") + born("2026-05-01") +
             ahead("Samstag, 2. Mai") + born("2026-05-02") + ahead("Sonntag, 3. Mai") +
             born("2026-05-03"),
         "2026-05-03\n"},
        {"1 May, run anyway: covered the day before, nothing again, nothing remembered", "demo.mdb",
         "2026-05-01", office + "Vorschau=7\r\n", "", "2026-05-03\n",
         "Heute ist kein Arbeitstag: Die Geburtstage von heute standen schon in der Liste des "
         "letzten Arbeitstags.\r\n",
         "2026-05-03\n"},
        {"1 May, nachher: they follow on Monday", "demo.mdb", "2026-05-01",
         office + "FreieTage=nachher\r\n", "", "2026-04-30\n",
         "Heute ist kein Arbeitstag: Die Geburtstage von heute folgen mit der Liste des nächsten "
         "Arbeitstags.\r\n",
         "2026-04-30\n"},
        {"nachher: Monday after 1 May", "demo.mdb", "2026-05-04", office + "FreieTage=nachher\r\n",
         "", "2026-04-30\n",
         born("2026-05-04") + after("Freitag, 1. Mai") + born("2026-05-01") +
             after("Samstag, 2. Mai") + born("2026-05-02") + after("Sonntag, 3. Mai") +
             born("2026-05-03"),
         "2026-05-04\n"},
        {"Bayern: Maundy Thursday covers Easter to Monday", "demo.mdb", "2026-04-02", office, "",
         "2026-04-01\n", maundyThursday, "2026-04-06\n"},
        {"Bayern: the Tuesday after Easter", "demo.mdb", "2026-04-07", office, "", "2026-04-06\n",
         born("2026-04-07"), "2026-04-07\n"},
        {"Nordrhein-Westfalen: the same Easter", "demo.mdb", "2026-04-02", northRhine, "",
         "2026-04-01\n", maundyThursday, "2026-04-06\n"},
        {"Bayern: the day before Corpus Christi", "demo.mdb", "2026-06-03", office, "",
         "2026-06-02\n", born("2026-06-03") + ahead("Donnerstag, 4. Juni") + born("2026-06-04"),
         "2026-06-04\n"},
        {"Nordrhein-Westfalen: the day before Corpus Christi", "demo.mdb", "2026-06-03", northRhine,
         "", "2026-06-02\n", born("2026-06-03") + ahead("Donnerstag, 4. Juni") + born("2026-06-04"),
         "2026-06-04\n"},
        {"Bayern: before Mariä Himmelfahrt", "demo.mdb", "2025-08-14", office, "", "2025-08-13\n",
         born("2025-08-14") + ahead("Freitag, 15. August") + born("2025-08-15") +
             ahead("Samstag, 16. August") + born("2025-08-16") + ahead("Sonntag, 17. August") +
             born("2025-08-17"),
         "2025-08-17\n"},
        {"Nordrhein-Westfalen keeps no Mariä Himmelfahrt", "demo.mdb", "2025-08-14", northRhine, "",
         "2025-08-13\n", born("2025-08-14"), "2025-08-14\n"},
        {"Bayern: before Heilige Drei Könige", "demo.mdb", "2027-01-05", office, "", "2027-01-04\n",
         born("2027-01-05") + ahead("Mittwoch, 6. Januar") + born("2027-01-06"), "2027-01-06\n"},
        {"Nordrhein-Westfalen keeps no Heilige Drei Könige", "demo.mdb", "2027-01-05", northRhine,
         "", "2027-01-04\n", born("2027-01-05"), "2027-01-05\n"},
        {"before Christmas with 24.12.", "demo.mdb", "2026-12-23", office, "", "2026-12-22\n",
         born("2026-12-23") + ahead("Donnerstag, 24. Dezember") + born("2026-12-24") +
             ahead("Freitag, 25. Dezember") + born("2026-12-25") + ahead("Samstag, 26. Dezember") +
             born("2026-12-26") + ahead("Sonntag, 27. Dezember") + born("2026-12-27"),
         "2026-12-27\n"},
        {"before New Year with 31.12.", "demo.mdb", "2026-12-30", office, "", "2026-12-29\n",
         born("2026-12-30") + ahead("Donnerstag, 31. Dezember") + born("2026-12-31") +
             ahead("Freitag, 1. Januar") + born("2027-01-01") + ahead("Samstag, 2. Januar") +
             born("2027-01-02") + ahead("Sonntag, 3. Januar") + born("2027-01-03"),
         "2027-01-03\n"},
        {"29 February ahead in a common year, as ever: not listed", "demo.mdb", "2027-02-26",
         office, "", "2027-02-25\n",
         born("2027-02-26") + ahead("Samstag, 27. Februar") + born("2027-02-27") +
             ahead("Sonntag, 28. Februar") + born("2027-02-28"),
         "2027-02-28\n"},
        {"29 February ahead, 28.02.: on Sunday", "demo.mdb", "2027-02-26",
         office + "Schaltjahr=28.02.\r\n", "", "2027-02-25\n",
         born("2027-02-26") + ahead("Samstag, 27. Februar") + born("2027-02-27") +
             ahead("Sonntag, 28. Februar") + "Rosa Koch (0270 50266): 39 Jahre\r\n\r\n" +
             born("2027-02-28"),
         "2027-02-28\n"},
        {"29 February ahead, 01.03.: not on Friday", "demo.mdb", "2027-02-26",
         office + "Schaltjahr=01.03.\r\n", "", "2027-02-25\n",
         born("2027-02-26") + ahead("Samstag, 27. Februar") + born("2027-02-27") +
             ahead("Sonntag, 28. Februar") + born("2027-02-28"),
         "2027-02-28\n"},
        {"29 February, 01.03.: on Monday", "demo.mdb", "2027-03-01",
         office + "Schaltjahr=01.03.\r\n", "", "2027-02-28\n",
         "Rosa Koch (0270 50266): 39 Jahre\r\n\r\n" + born("2027-03-01"), "2027-03-01\n"},
        {"look-ahead across a month's end", "demo.mdb", "2027-02-26",
         "Vorschau=3\r\nSchaltjahr=01.03.\r\n", "", std::nullopt,
         born("2027-02-26") +
             "Vorschau bis Montag, 1. März:\r\nSamstag, 27. Februar: Vera von Berg (0212 82109): "
             "37 Jahre\r\n\r\nSonntag, 28. Februar: Noah Richter (0633 30011): 41 Jahre\r\n\r\n"
             "Montag, 1. März: Rosa Koch (0270 50266): 39 Jahre\r\n\r\n"
             "Montag, 1. März: Noah Wolf (0848 73973): 30 Jahre\r\n\r\n",
         std::nullopt},
        {"look-ahead across the year's end, round birthdays", "demo.mdb", "2026-12-30",
         "Vorschau=3\r\nRundeGeburtstage=50,70\r\n", "", std::nullopt,
         born("2026-12-30", true) +
             "Vorschau bis Samstag, 2. Januar:\r\nDonnerstag, 31. Dezember: Noah Weber (0747 "
             "10492): 37 Jahre\r\n\r\nFreitag, 1. Januar: Zoe Krause (050 76562): 23 Jahre\r\n\r\n"
             "Samstag, 2. Januar: Karla Braun (0217 16816): 48 Jahre\r\n\r\n",
         std::nullopt},
        {"look-ahead after the weekend ahead", "demo.mdb", "2026-12-11", office + "Vorschau=1\r\n",
         "", "2026-12-10\n",
         born("2026-12-11") + ahead("Samstag, 12. Dezember") + born("2026-12-12") +
             ahead("Sonntag, 13. Dezember") + born("2026-12-13") +
             "Vorschau bis Montag, 14. Dezember:\r\nMontag, 14. Dezember: Gülay de Boer (0441 "
             "77745): 41 Jahre\r\n\r\n",
         "2026-12-13\n"},
        {"Alter=nein: no age in any part, no round mark", "demo.mdb", "2026-12-30",
         office + "Vorschau=3\r\nAlter=nein\r\nRundeGeburtstage=50\r\n", "", "2026-12-29\n",
         "Karla Neumann (0630 84660)\r\n\r\n" + ahead("Donnerstag, 31. Dezember") +
             "Noah Weber (0747 10492)\r\n\r\n" + ahead("Freitag, 1. Januar") +
             "Zoe Krause (050 76562)\r\n\r\n" + ahead("Samstag, 2. Januar") +
             "Karla Braun (0217 16816)\r\n\r\n" + ahead("Sonntag, 3. Januar") +
             "Lukas Lehmann (0179 78585)\r\n\r\n" +
             "Vorschau bis Mittwoch, 6. Januar:\r\nMontag, 4. Januar: Gülay Lehmann (0617 "
             "51919)\r\n\r\nDienstag, 5. Januar: Ben Meyer (0773 "
             "98366)\r\n\r\nMittwoch, 6. Januar: Sören Schmitt (0426 46128)\r\n\r\n",
         "2027-01-03\n"},
        {"anniversaries of Friday and the weekend: not inactive, not hidden", "jubilaeen97.mdb",
         "2026-12-11", office + anniversaries, entryAndHiding, "2026-12-10\n",
         "Petra Abel (030 998877): 35 Jahre\r\n\r\nJürgen Müller (089 123456): 46 Jahre\r\n\r\n" +
             ahead("Samstag, 12. Dezember") +
             "Klaus Zimmermann (0171 2345678): 60 Jahre – runder Geburtstag\r\n\r\n"
             "Dienstjubiläen:\r\n"
             "Jürgen Müller (089 123456): 25 Jahre im Unternehmen\r\n\r\n"
             "Klaus Zimmermann (0171 2345678): 25 Jahre im Unternehmen am Samstag, 12. "
             "Dezember\r\n\r\n"
             "Petra Abel (030 998877): 10 Jahre im Unternehmen am Sonntag, 13. Dezember\r\n\r\n",
         "2026-12-13\n"},
        {"the day before: another's anniversary alone", "jubilaeen97.mdb", "2026-12-10",
         office + anniversaries, entryAndHiding, "2026-12-09\n",
         none + "\r\nDienstjubiläen:\r\nEva Meyer (0719 10743): 10 Jahre im Unternehmen\r\n\r\n",
         "2026-12-10\n"},
        {"25 years are not 24", "jubilaeen97.mdb", "2025-12-11", "Jubilaeen=25\r\n", entryAndHiding,
         std::nullopt,
         "Petra Abel (030 998877): 34 Jahre\r\n\r\nJürgen Müller (089 123456): 45 Jahre\r\n\r\n",
         std::nullopt},
    };
    // One server and one load of both tables serve every case.
    PostgresServer server;
    loadCalendarTables(server);
    // Each case runs first over Access, then over the server. The ODBC, Pass and Tabelle entries
    // go into [DB] after the case's own, while Main= still names the Access copy.
    for (const bool overServer : {false, true}) {
        for (const CalendarRun& run : runs) {
            SCOPED_TRACE(std::string(run.what) + (overServer ? " (server)" : " (Access)"));
            Installation installation;
            // The demo's rows live in table "demo", and those of jubilaeen97.mdb in "jubilaeen".
            const std::string table =
                std::string(run.database) == "demo.mdb" ? "demo" : "jubilaeen";
            listSettings(installation, run.database, demoGreeting, run.options,
                         run.db + (overServer ? "ODBC=" + server.connectionString() +
                                                    "\r\nPass=" + PostgresServer::password +
                                                    "\r\nTabelle=" + table + "\r\n"
                                              : ""));
            const std::string remembered = installation.path("wiegenfestbote.gesendet");
            if (run.remembered) {
                writeFile(remembered, *run.remembered);
            }
            const ProcessResult result = runAt(installation, run.day + " 07:30:00");
            // Every calendar case must end with 0 and print nothing, over either source.
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // The expectations are written in UTF-8 and converted, so the list file must hold
            // Windows-1252 bytes over both sources.
            const std::string list = demoGreeting + cp1252::fromUtf8(run.list);
            EXPECT_EQ(readFile(installation.listFile()), list);
            ASSERT_TRUE(installation.waitForCalls(1));
            EXPECT_EQ(installation.calls()[0].body, list);
            EXPECT_EQ(fs::exists(remembered), run.rememberedAfter.has_value());
            // The second condition keeps readFile off a missing file once the existence check
            // above has already failed.
            if (run.rememberedAfter && fs::exists(remembered)) {
                EXPECT_EQ(readFile(remembered), *run.rememberedAfter);
            }
        }
    }
}

// The program run each working day, the recording mailer taking each list (so the day is
// remembered): over the runs every day's birthday is listed exactly once, the demo's one active
// birthday a day, from the first run's day to the last day the last run covers.
struct ConsecutiveRuns {
    const char* what;
    std::string options;
    std::vector<std::string> days; // the days the program runs
    // The number of days from the first run's day to the last day covered. It equals both the
    // entry count and the count of distinct telephones expected.
    int daysCovered;
};

TEST(CalendarRuns, EachDaysBirthdaysExactlyOnceOverTheWorkingDays) {
    const std::string office = "Arbeitstage=Mo-Fr\r\nFeiertage=BY,24.12.,31.12.\r\n";
    // Working days only: 24 and 31 December, 1 January and 6 January are left out, as are
    // weekends.
    const std::vector<std::string> christmas = {
        "2026-12-21", "2026-12-22", "2026-12-23", "2026-12-28", "2026-12-29",
        "2026-12-30", "2027-01-04", "2027-01-05", "2027-01-07", "2027-01-08"};
    // Every weekday, including Good Friday 3 April and Easter Monday 6 April.
    const std::vector<std::string> easterEveryWeekday = {
        "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02", "2026-04-03",
        "2026-04-06", "2026-04-07", "2026-04-08", "2026-04-09", "2026-04-10"};
    // For the first case, 21 December to 10 January gives 11 December days plus 10 January days,
    // which is 21.
    const ConsecutiveRuns cases[] = {
        // 21 December to Sunday 10 January.
        {"Christmas to Epiphany in Bayern, vorher", office, christmas, 21},
        // 19 December to Friday 8 January: no day remembered yet, the first Monday catches up
        // the weekend before it.
        {"the same, nachher", office + "FreieTage=nachher\r\n", christmas, 21},
        // The machine off on Friday 18 December: Monday catches it up. 14 to 22 December.
        {"a missed Friday",
         office,
         {"2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17", "2026-12-21", "2026-12-22"},
         9},
        // The timer's days, Monday to Friday, holidays too: Easter in Bayern, 30 March to
        // Sunday 12 April; nachher from Saturday 28 March (nothing remembered yet) to Friday
        // 10 April.
        {"Easter in Bayern, runs on the holidays too", office, easterEveryWeekday, 14},
        {"the same, nachher", office + "FreieTage=nachher\r\n", easterEveryWeekday, 14},
        // Easter in Nordrhein-Westfalen: 30 March to Sunday 12 April.
        {"Easter in Nordrhein-Westfalen",
         "Arbeitstage=Mo-Fr\r\nFeiertage=NW\r\n",
         {"2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02", "2026-04-07", "2026-04-08",
          "2026-04-09", "2026-04-10"},
         14},
    };
    // Captures the telephone digits of an entry that shows an age. Headings and the line for an
    // empty day do not match.
    const std::regex entry("\\(([0-9 ]+)\\): [0-9]+ Jahre");
    for (const ConsecutiveRuns& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        listSettings(installation, "demo.mdb", demoGreeting, c.options);
        // Keyed by telephone, so a birthday listed on two runs counts 2 under one key.
        std::map<std::string, int> listed; // by telephone, unique in the demo
        int entries = 0;
        for (const std::string& day : c.days) {
            const ProcessResult result = runAt(installation, day + " 07:30:00");
            // ASSERT stops at the first failing run, since later runs depend on the day it would
            // have remembered.
            ASSERT_EQ(result.exitStatus, 0) << day << ": " << result.err;
            // Each run rewrites the list file, so reading it after each run counts only that run's
            // entries.
            const std::string list = readFile(installation.listFile());
            for (auto at = std::sregex_iterator(list.begin(), list.end(), entry);
                 at != std::sregex_iterator(); ++at) {
                ++listed[(*at)[1].str()];
                ++entries;
            }
        }
        // Together with the distinct count and the loop below, this shows each covered day's
        // birthday was listed exactly once.
        EXPECT_EQ(entries, c.daysCovered);
        EXPECT_EQ(static_cast<int>(listed.size()), c.daysCovered);
        for (const auto& [phone, count] : listed) {
            EXPECT_EQ(count, 1) << phone;
        }
        // One mailer call per run, including runs on free days, which send the message that the
        // day is not a working day.
        EXPECT_TRUE(installation.waitForCalls(c.days.size()));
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
    // What follows the greeting, in the list file's bytes.
    std::string list;
};

TEST(ListRulesRuns, LeapDayAgeAndHidingColumnAsSet) {
    // Going by these expectations, Maria Fischer's birthday is 29 February: 39 in 2027 and 40 in
    // 2028. Tom Wagner's is 1 March: 28 in 2027.
    const std::string fischer39 = "Maria Fischer (0391 1234): 39 Jahre\r\n\r\n";
    const std::string fischer40 = "Maria Fischer (0391 1234): 40 Jahre\r\n\r\n";
    const std::string wagner28 = "Tom Wagner (0631 8080): 28 Jahre\r\n\r\n";
    const std::string none = "Keine Geburtstage am heutigen Tag.\r\n";
    // In a common year the default lists a 29 February birthday on neither day. Schaltjahr moves
    // it to 28 February or 1 March. In the leap year 2028 it stays on the 29th even with 01.03.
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
    // Only the exit status and the list file are checked here, not the mail.
    for (const RulesRun& run : runs) {
        SCOPED_TRACE(run.what);
        Installation installation;
        listSettings(installation, run.database, demoGreeting, run.options, run.db);
        const ProcessResult result = runAt(installation, run.when);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(readFile(installation.listFile()), demoGreeting + run.list);
    }
}

// A hiding column missing from the table makes the run end with 1 and name the table and column.
// The list is the template followed by the incomplete line, with no entries.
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
    // The name "Abel" as 8 bytes with a zero after each letter. The length argument is needed
    // because the constructor taking a C string alone would stop at the first zero.
    const std::string abel("A\0b\0e\0l\0", 8);
    // Walks whole 4096-byte pages only, so a short tail is never read.
    for (std::size_t page = 0; (page + 1) * 4096 <= file.size(); ++page) {
        // Returns the first page whose first byte is 1 and that holds the name anywhere.
        if (file[page * 4096] == 1 &&
            file.substr(page * 4096, 4096).find(abel) != std::string::npos) {
            return page;
        }
    }
    // The test ends with this exception when no page matches.
    throw std::runtime_error("no data page holds Abel");
}

// A list that is not whole goes out marked as such, with a non-zero exit; a failure that did not
// touch the list (a value cut in the settings) leaves it unmarked, and still ends non-zero.
TEST(ListsNotWhole, TheUnattendedRunMarksTheListAndEndsNonZero) {
    // Appends numbered addresses until the string reaches 3000 characters, then cuts it to exactly
    // 3000, so the last address may be cut off anywhere.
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
    // A zeroed data page loses every row, so the list has no entries and is marked, with exit 1. A
    // 3000-character RCPT leaves the full 11 December list unmarked but ends with 78.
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
            // Zeroes the whole page in place, so the file keeps its size and only that page's
            // content is gone.
            file.replace(dataPageOfAbel(file) * 4096, 4096, std::string(4096, '\0'));
            writeFile(installation.path("belegschaft.mdb"), file);
        }
        // On 11 December an undamaged database gives december11List(), as the second case expects.
        const ProcessResult result = runAt(installation, "2026-12-11 07:30:00");
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        // Only a part of the stderr line is checked, because the rest names paths.
        EXPECT_NE(result.err.find(c.failure), std::string::npos) << result.err;
        EXPECT_EQ(readFile(installation.listFile()),
                  demoGreeting + c.list + (c.marked ? incompleteLine(result.err) : ""));
        // The mailer is started all the same, with the value as it was cut.
        const std::vector<MailerCall> calls = installation.calls();
        ASSERT_EQ(calls.size(), 1u);
        // The value the mailer gets is cut to its first 2047 characters, the length /pruefen
        // reports below.
        const std::string recipient = c.recipient.substr(0, 2047);
        // Any argument ending in ":" plus the cut value will do, whatever precedes the colon.
        EXPECT_TRUE(std::ranges::any_of(calls[0].arguments, [&](const std::string& argument) {
            return argument.ends_with(":" + recipient);
        }));
    }
}

// /pruefen names a value cut in the settings and a damaged file.
TEST(ListsNotWhole, TheCheckNamesACutValueAndADamagedFile) {
    Installation installation;
    // 3000 characters plus "@example.com" make 3012, the length the check must report.
    installation.standardSettings(demoGreeting, std::string(3000, 'a') + "@example.com");
    std::string file = readFile(installation.path("belegschaft.mdb"));
    file.replace(dataPageOfAbel(file) * 4096, 4096, std::string(4096, '\0'));
    writeFile(installation.path("belegschaft.mdb"), file);
    // The check reports on stdout, which is searched below, and ends non-zero.
    const ProcessResult result = installation.run({"/pruefen"}, installation.withoutDisplay());
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.out.find("Der Eintrag „RCPT“ im Abschnitt [Option] von „" +
                              installation.path("wiegenfestbote.ini") +
                              "“ ist 3012 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten"),
              std::string::npos)
        << result.out;
    // The damaged file is recognised only by the repair step the output names.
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
    // The server script writes its port, followed by "\n", to the ready file. -I runs Python in
    // isolated mode, free of the caller's environment and user site packages.
    BackgroundProcess smtp({"/usr/bin/python3", "-I",
                            std::string(WFB_MAILER_TEST_SCRIPTS) + "/smtpserver.py", "--store",
                            store, "--ready", ready});
    std::string port;
    // Waits for the line end so a port still being written is never read, for up to 60 seconds.
    ASSERT_TRUE(waitFor(
        [&] {
            port = fs::exists(ready) ? readFile(ready) : "";
            return !port.empty() && port.back() == '\n';
        },
        std::chrono::seconds(60)));
    // Drops the "\n", leaving just the port number for the URL below.
    port.pop_back();

    // The real mailer, copied next to its own settings file in the installation.
    const std::string mailer = installation.path("wiegenfestbote-mailer");
    fs::copy_file(WFB_MAILER_PROGRAM, mailer);
    writeFile(installation.path("wiegenfestbote-mailer.ini"),
              "[SMTP]\r\nServer=smtp://127.0.0.1:" + port + "\r\nStartTLS=no\r\n");
    const std::string greeting = "Guten Morgen,\r\n\r\n";
    listSettings(installation, "namen.mdb", greeting, "", {}, mailer);
    // Installation::run fixes a time on 11 December, the day namesOfDecember11 belongs to.
    const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;

    std::string message;
    // Polls the store until the first .eml appears and keeps its path.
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
    // The sent folder, or file, counts once it exists and is not empty. Its presence marks the
    // mailer as finished.
    EXPECT_TRUE(waitFor([&] { return fs::exists(sent) && !fs::is_empty(sent); }));
    const std::string body = server / "body";
    // The check script writes the decoded body to body and prints the message's charset on stdout.
    const ProcessResult parsed =
        runProcess({"/usr/bin/python3", "-I",
                    std::string(WFB_MAILER_TEST_SCRIPTS) + "/mailcheck.py", message, body});
    ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
    EXPECT_NE(parsed.out.find("charset: utf-8"), std::string::npos) << parsed.out;
    // The list file starts with mark here, yet the decoded body is compared without it.
    EXPECT_EQ(readFile(body), greeting + namesOfDecember11);
}

// Under a real X server: the window shows every name as stored (read back through the
// clipboard, as a user would copy it), and "Senden" writes them intact.
class ListUnderX : public ::testing::Test {
protected:
    // The display the program and the tools below run against.
    XServer x;
    // A runtime folder for the program under this display.
    TempDir runtime;

    // The program's options for the display, with the clock fixed as atFixedTime does by default.
    ProcessOptions onDisplay() const { return atFixedTime(x.programOptions(runtime.path())); }

    // Reads the clipboard with xclip within 20 seconds. It gives an empty string when nothing is
    // there yet.
    std::string clipboard() const {
        ProcessOptions options;
        options.environment["DISPLAY"] = x.display();
        options.timeout = std::chrono::seconds(20);
        return runProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, options).out;
    }

    // What the window's text area shows, as a person copies it: it has the focus, so all of it is
    // selected and copied (Qt gives the line ends as LF).
    std::string shownList(const std::string& window) {
        // --sync waits until the focus has moved, so the keys below reach the text area.
        x.xdotool({"windowfocus", "--sync", window});
        x.xdotool({"key", "--window", window, "ctrl+a", "ctrl+c"});
        std::string shown;
        // Polls until something arrives. The result of waitFor is ignored, so a timeout returns an
        // empty string and the caller's comparison fails.
        waitFor([&] {
            shown = clipboard();
            return !shown.empty();
        });
        return shown;
    }
};

// Uses the window mode, so the list shown is the one the program composes when started without
// arguments.
TEST_F(ListUnderX, NamesBeyondWindows1252AreIntactInTheWindowTheListFileAndTheMail) {
    Installation installation;
    // A greeting beyond Windows-1252 forces the UTF-8 list file with mark.
    const std::string greeting = "Dzień dobry,\r\nheute:\r\n";
    listSettings(installation, "namen.mdb", greeting, "");
    // No arguments start the window instead of the unattended run.
    BackgroundProcess program(installation.command({}), onDisplay());
    // --sync waits for a visible window named exactly "Wiegenfestbote".
    const std::string window =
        x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wiegenfestbote$"});
    ASSERT_FALSE(window.empty());

    const std::string shown = shownList(window);
    std::string expected = greeting + namesOfDecember11;
    // Turns CR LF into LF: erase removes the CR at at, then ++at steps past the LF. For example
    // "a\r\nb" becomes "a\nb".
    for (auto at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at)) {
        expected.erase(at, 1);
        ++at;
    }
    EXPECT_EQ(shown, expected);

    // A click at fixed coordinates in the window must start the sending, which the wait for a
    // mailer call below confirms.
    x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
    ASSERT_TRUE(installation.waitForCalls(1));
    // File and body both start with mark, as the unattended run writes them for names beyond
    // Windows-1252.
    EXPECT_EQ(readFile(installation.listFile()), mark + greeting + namesOfDecember11);
    EXPECT_EQ(installation.calls()[0].body, mark + greeting + namesOfDecember11);
}

// The window shows the list a run without a window sends: Friday's with the weekend ahead and
// the look-ahead.
TEST_F(ListUnderX, TheWindowShowsTheDaysAheadAndTheLookAhead) {
    Installation installation;
    // Bayern's holidays, with Vorschau=1 counted from the last day covered.
    listSettings(installation, "demo.mdb", demoGreeting,
                 "Arbeitstage=Mo-Fr\r\nFeiertage=BY\r\nVorschau=1\r\n");
    // Thursday remembered, so the window shows no caught-up days, only Friday with the weekend
    // ahead.
    writeFile(installation.path("wiegenfestbote.gesendet"), "2026-12-10\n");
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window =
        x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wiegenfestbote$"});
    ASSERT_FALSE(window.empty());
    // The same parts /go sends on Friday 11 December, with LF line ends as copied from the window.
    EXPECT_EQ(shownList(window),
              "Guten Morgen,\n\nFelix Lange (0874 83829): 21 Jahre\n\n"
              "Vorab für Samstag, 12. Dezember:\nXenia Wolf (0200 99117): 44 Jahre\n\n"
              "Vorab für Sonntag, 13. Dezember:\nEva Meyer (0719 10743): 56 Jahre\n\n"
              "Vorschau bis Montag, 14. Dezember:\n"
              "Montag, 14. Dezember: Gülay de Boer (0441 77745): 41 Jahre\n\n");
}

} // namespace
} // namespace wfb::test
