// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/inifile.h"
#include "settings/settings.h"
#include "support/tempdir.h"
#include "system/failure.h"
#include "system/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace wfb {
namespace {

struct ExtensionCase {
    const char* path;
    const char* extension;
    const char* expected;
};

// The cases show that only the last dot of the last path component counts. Dots in directory names
// such as "v1.2" stay, "prog.tar.gz" loses only ".gz", a trailing dot is replaced, a name without
// a dot gets the extension appended, and blanks pass through unchanged.
TEST(SettingsLocation, ReplacesTheExtensionOfTheFileNameOnly) {
    const ExtensionCase cases[] = {
        {"/opt/wiegenfestbote/wiegenfestbote", ".ini", "/opt/wiegenfestbote/wiegenfestbote.ini"},
        {"/opt/wiegenfestbote/wiegenfestbote.exe", ".ini",
         "/opt/wiegenfestbote/wiegenfestbote.ini"},
        {"/opt/v1.2/wiegenfestbote", ".ini", "/opt/v1.2/wiegenfestbote.ini"},
        {"/opt/v1.2/prog.tar.gz", ".txt", "/opt/v1.2/prog.tar.txt"},
        {"/home/a b/Geburts tag.exe", ".txt", "/home/a b/Geburts tag.txt"},
        {"/x/prog.", ".ini", "/x/prog.ini"},
        {"prog", ".ini", "prog.ini"},
        {"prog.bin", ".ini", "prog.ini"},
    };
    for (const auto& c : cases) {
        // Each expectation is tagged with its input path, so a failing case is named in the
        // output.
        EXPECT_EQ(replaceExtension(c.path, c.extension), c.expected) << c.path;
    }
}

// executablePath must name the running test binary as an absolute path with every link resolved.
TEST(SettingsLocation, ExecutablePathIsAbsoluteAndCanonical) {
    const std::string self = executablePath();
    // ASSERT rather than EXPECT, because the comparisons below mean nothing for a relative path.
    ASSERT_TRUE(self.starts_with('/')) << self;
    // equivalent follows the /proc link to the running binary and compares file identity, so
    // another path to the same file would also pass here.
    EXPECT_TRUE(std::filesystem::equivalent(self, "/proc/self/exe"));
    // This is why the canonical form is checked separately: a path through a symlink or with ".."
    // in it would fail this line.
    EXPECT_EQ(self, std::filesystem::canonical(self).string());
}

// One lookup: a label, the file text, the section and key read, and the value read must give,
// where "" stands for not found.
struct ReadCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
};

// read compares section and key names ignoring case and surrounding blanks, strips one matching
// pair of quotes, and passes the value bytes through unchanged. It skips a leading byte-order
// mark, lines before any section, lines without '=', and bracket lines without a closing bracket.
TEST(IniFile, ReadsValuesAsTheProfileApiDoes) {
    // 3000 characters lie beyond the 2047-character limit. In the quoted case the file holds 3002
    // bytes for the value, and the result still starts with 'x', which shows that the quotes come
    // off before the cut.
    const std::string longValue(3000, 'x');
    // Worked cases: "\"\"x\"\"" loses only its outer pair and gives "\"x\"". With "k=" followed by
    // "k=second", the empty first entry counts as found and wins. When the first [O] lacks k, a
    // second [O] that holds it is not searched and read gives "".
    const ReadCase cases[] = {
        {"plain entry", "[DB]\nMain=/data/firma.mdb\n", "DB", "Main", "/data/firma.mdb"},
        {"names without regard to case", "[db]\nMAIN=a\n", "DB", "main", "a"},
        {"blanks around names and values", "  [ Option ]  \n  text  =  vorlage.txt  \n", "Option",
         "text", "vorlage.txt"},
        {"CR LF line ends", "[Option]\r\nRCPT=a@b.de\r\nMailer=m\r\n", "Option", "RCPT", "a@b.de"},
        {"double quotes taken off", "[O]\nk=\"  a b  \"\n", "O", "k", "  a b  "},
        {"single quotes taken off", "[O]\nk='x'\n", "O", "k", "x"},
        {"only one pair of quotes", "[O]\nk=\"\"x\"\"\n", "O", "k", "\"x\""},
        {"quotes that do not match stay", "[O]\nk=\"x'\n", "O", "k", "\"x'"},
        {"a lone quote stays", "[O]\nk=\"\n", "O", "k", "\""},
        {"equals signs in the value", "[O]\nk=a=b=c\n", "O", "k", "a=b=c"},
        {"empty value", "[O]\nk=\nk=second\n", "O", "k", ""},
        {"first key wins", "[O]\nk=first\nk=second\n", "O", "k", "first"},
        {"first section wins", "[O]\nk=first\n[O]\nk=second\n", "O", "k", "first"},
        {"only the first section is searched", "[O]\na=1\n[O]\nk=second\n", "O", "k", ""},
        {"lines without equals sign ignored", "[O]\nk\nk=v\n", "O", "k", "v"},
        {"key of another section", "[A]\nk=a\n[B]\nj=b\n", "B", "k", ""},
        {"entries before any section", "k=v\n[O]\n", "O", "k", ""},
        {"missing section", "[A]\nk=v\n", "B", "k", ""},
        {"no final line break", "[O]\nk=v", "O", "k", "v"},
        {"text after the closing bracket", "[O] ; Optionen\nk=v\n", "O", "k", "v"},
        {"a bracket line without closing bracket opens nothing", "[O]\n[X\nk=v\n", "O", "k", "v"},
        {"value bytes unchanged",
         "[O]\nk=Gr\xFC\xDF"
         "e\x96\x80\n",
         "O", "k",
         "Gr\xFC\xDF"
         "e\x96\x80"},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[O]\nk=v\n", "O", "k", "v"},
        {"value cut to 2047 characters", "[O]\nk=" + longValue + "\n", "O", "k",
         longValue.substr(0, 2047)},
        {"quotes come off before the cut", "[O]\nk=\"" + longValue + "\"\n", "O", "k",
         longValue.substr(0, 2047)},
    };
    for (const auto& c : cases) {
        // fromText parses text held in memory, so these cases need no files; the label names a
        // failing case.
        EXPECT_EQ(IniFile::fromText(c.text).read(c.section, c.key), c.expected) << c.what;
    }
}

// A missing file is no failure: every read returns its default, which is "" when none is given.
TEST(IniFile, MissingFileGivesEmptyValues) {
    test::TempDir dir;
    // The name lies in a fresh temporary directory and is never created.
    const IniFile settings(dir / "fehlt.ini");
    EXPECT_EQ(settings.read("DB", "Main"), "");
    // The third argument is returned when the section or key is absent.
    EXPECT_EQ(settings.read("Option", "text", "vorgabe"), "vorgabe");
}

TEST(IniFile, ReadsTheFileItNames) {
    test::TempDir dir;
    // dir.write returns the path of the file it wrote. The lookup uses lower-case names against
    // "Option" and "RCPT" over CR LF line ends.
    const IniFile settings(dir.write("w.ini", "[Option]\r\nRCPT=chef@example.com\r\n"));
    EXPECT_EQ(settings.read("option", "rcpt"), "chef@example.com");
}

// The path exists but is a directory, so it cannot be read as a file. The constructor must throw a
// Failure of kind inputMissing whose message holds the quoted path and the word "Verzeichnis".
TEST(IniFile, UnreadableFileIsAFailureNamingIt) {
    test::TempDir dir;
    const std::string path = dir / "w.ini";
    std::filesystem::create_directory(path);
    try {
        IniFile settings(path);
        // Reached only if the constructor returned; FAIL ends the test here.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::inputMissing);
        const std::string message = failure.what();
        // quoted gives the same quoting the message uses, so the search matches the exact form.
        EXPECT_NE(message.find(quoted(path)), std::string::npos) << message;
        EXPECT_NE(message.find("Verzeichnis"), std::string::npos) << message;
    }
}

// The [DB] and [Option] entries map to fields: Main to databasePath, text to templatePath, Mailer
// to mailer, RCPT to recipient and Pass to databasePassword.
TEST(Settings, AreReadFromTheirSectionsAndKeys) {
    test::TempDir dir;
    const std::string path =
        dir.write("wiegenfestbote.ini", "[Option]\r\nRCPT=chef@example.com\r\ntext=vorlage.txt\r\n"
                                        "Mailer=/opt/mailer\r\n[DB]\r\nPass=geheim\r\n"
                                        "Main=/srv/belegschaft.mdb\r\n");
    const Settings settings = readSettings(path);
    EXPECT_EQ(settings.file, path);
    EXPECT_EQ(settings.databasePath, "/srv/belegschaft.mdb");
    EXPECT_EQ(settings.templatePath, "vorlage.txt");
    EXPECT_EQ(settings.mailer, "/opt/mailer");
    EXPECT_EQ(settings.recipient, "chef@example.com");
    // The directory "w.b" shows that a dot in a directory name is kept, while the program name
    // gets ".ini".
    EXPECT_EQ(settingsPathOf("/opt/w.b/wiegenfestbote"), "/opt/w.b/wiegenfestbote.ini");

    EXPECT_EQ(settings.databasePassword, "geheim");
    // ODBC and Tabelle are absent here. An absent entry reads as "", and employeeTable and
    // databaseTimeoutSeconds then give "u_fahrer" and 30.
    EXPECT_EQ(settings.odbc, "");
    EXPECT_EQ(employeeTable(settings), "u_fahrer");
    EXPECT_EQ(databaseTimeoutSeconds(settings), 30);

    // A missing settings file leaves every value empty instead of raising a failure.
    const Settings none = readSettings(dir / "fehlt.ini");
    EXPECT_EQ(none.databasePath + none.templatePath + none.mailer + none.recipient, "");
}

// The list's settings as a file of an existing installation holds them: all absent gives
// today's list.
struct ListSettingsCase {
    const char* what;
    std::string option; // lines of [Option]
    std::string db;     // lines of [DB]
    // Expected values follow; the first case shows what an absent entry yields.
    LeapDayRule leapDay;
    bool showAge;
    std::string hiddenColumn;
    ListEncoding encoding;
    int catchUpDays;
};

// Schaltjahr picks one of three leap-day rules, and Alter=nein in any case turns the age off while
// any other value keeps it. Ausblenden in [DB] names the hidden column, Zeichensatz picks the
// encoding ignoring case, and Nachholen gives 0 to 31 days. An empty entry acts like a missing
// one.
TEST(Settings, ListSettingsAreReadAsValues) {
    using enum LeapDayRule;
    using enum ListEncoding;
    const ListSettingsCase cases[] = {
        {"none of them", "", "", only29February, true, "", automatic, 0},
        {"all empty", "Schaltjahr=\nAlter=\nZeichensatz=\nNachholen=\n", "Ausblenden=\n",
         only29February, true, "", automatic, 0},
        {"28 February", "Schaltjahr=28.02.\n", "", on28February, true, "", automatic, 0},
        {"1 March", "Schaltjahr=01.03.\n", "", on1March, true, "", automatic, 0},
        {"29 February named", "Schaltjahr=29.02.\n", "", only29February, true, "", automatic, 0},
        {"no age", "Alter=nein\n", "", only29February, false, "", automatic, 0},
        {"no age, any case", "ALTER=Nein\n", "", only29February, false, "", automatic, 0},
        {"any other value keeps the age", "Alter=0\n", "", only29February, true, "", automatic, 0},
        {"hiding column", "", "Ausblenden=Geheim\n", only29February, true, "Geheim", automatic, 0},
        {"UTF-8", "Zeichensatz=UTF-8\n", "", only29February, true, "", utf8, 0},
        {"Windows-1252", "Zeichensatz=windows-1252\n", "", only29February, true, "", windows1252,
         0},
        {"three days back", "Nachholen=3\n", "", only29February, true, "", automatic, 3},
        {"the most days back", "Nachholen=31\n", "", only29February, true, "", automatic, 31},
        {"zero days back", "Nachholen=0\n", "", only29February, true, "", automatic, 0},
    };
    test::TempDir dir;
    // The same file is rewritten for each case, so no case sees the entries of another.
    for (const ListSettingsCase& c : cases) {
        const Settings settings =
            readSettings(dir.write("w.ini", "[DB]\n" + c.db + "[Option]\n" + c.option));
        EXPECT_EQ(settings.rules.leapDay, c.leapDay) << c.what;
        EXPECT_EQ(settings.rules.showAge, c.showAge) << c.what;
        EXPECT_EQ(settings.rules.hiddenColumn, c.hiddenColumn) << c.what;
        EXPECT_EQ(settings.encoding, c.encoding) << c.what;
        EXPECT_EQ(settings.catchUpDays, c.catchUpDays) << c.what;
    }
}

// Each case writes a file with one bad [Option] line. readSettings must throw a configuration
// Failure whose message contains the expected text, with '%' standing for the file's path.
TEST(Settings, AListSettingOutsideWhatIsAllowedIsAFailureNamingIt) {
    // Short expectations check only that the offending value is quoted back. Jubilaeen is rejected
    // not for its value but because the [DB] entry Eintritt, which it needs, is absent.
    const std::pair<std::string, std::string> cases[] = {
        {"Schaltjahr=30.02.", "„Schaltjahr“ im Abschnitt [Option] von „%“ hat den Wert „30.02.“; "
                              "erlaubt sind 29.02., 28.02. und 01.03."},
        {"Zeichensatz=Latin-1", "„Zeichensatz“ im Abschnitt [Option] von „%“ hat den Wert "
                                "„Latin-1“; erlaubt sind UTF-8, Windows-1252 und ein leerer "
                                "Eintrag"},
        {"Nachholen=32", "„Nachholen“ im Abschnitt [Option] von „%“ hat den Wert „32“; erlaubt "
                         "ist eine Zahl der Tage von 0 bis 31"},
        {"Nachholen=-1", "hat den Wert „-1“"},
        {"Nachholen=drei", "hat den Wert „drei“"},
        {"Nachholen=3 Tage", "hat den Wert „3 Tage“"},
        {"Arbeitstage=Mo-Fa", "„Arbeitstage“ im Abschnitt [Option] von „%“ hat den Wert "
                              "„Mo-Fa“; erlaubt sind die Wochentage Mo, Di, Mi, Do, Fr, Sa und "
                              "So, mit Kommas getrennt oder als Bereich wie Mo-Fr"},
        {"Arbeitstage=Montag", "hat den Wert „Montag“"},
        {"Arbeitstage=Mo,,Di", "hat den Wert „Mo,,Di“"},
        {"Feiertage=BY,XX", "„Feiertage“ im Abschnitt [Option] von „%“ hat den Wert „BY,XX“; "
                            "erlaubt sind die Kürzel der Bundesländer (BW, BY, BE, BB, HB, HH, "
                            "HE, MV, NI, NW, RP, SL, SN, ST, SH, TH) und Tage wie 24.12., mit "
                            "Kommas getrennt; „XX“ ist keines davon"},
        {"Feiertage=31.11.", "„31.11.“ ist keines davon"},
        {"Feiertage=24.13.", "„24.13.“ ist keines davon"},
        {"Feiertage=12/24", "„12/24“ ist keines davon"},
        {"FreieTage=davor", "„FreieTage“ im Abschnitt [Option] von „%“ hat den Wert „davor“; "
                            "erlaubt sind vorher, nachher und ein leerer Eintrag (vorher)"},
        {"Vorschau=32", "„Vorschau“ im Abschnitt [Option] von „%“ hat den Wert „32“; erlaubt "
                        "ist eine Zahl der Tage von 0 bis 31"},
        {"Vorschau=eine Woche", "hat den Wert „eine Woche“"},
        {"RundeGeburtstage=50,sechzig", "„RundeGeburtstage“ im Abschnitt [Option] von „%“ hat "
                                        "den Wert „50,sechzig“; erlaubt sind Lebensjahre von 1 "
                                        "bis 150, mit Kommas getrennt"},
        {"RundeGeburtstage=0", "hat den Wert „0“"},
        {"Jubilaeen=10", "Der Eintrag „Jubilaeen“ im Abschnitt [Option] von „%“ braucht die "
                         "Spalte des Eintrittsdatums: Der Eintrag „Eintritt“ im Abschnitt [DB] "
                         "fehlt oder ist leer"},
    };
    test::TempDir dir;
    const std::string path = dir / "w.ini";
    for (const auto& [line, message] : cases) {
        // writeFile replaces the file's content for each case.
        test::writeFile(path, "[Option]\r\n" + line + "\r\n");
        try {
            readSettings(path);
            // ADD_FAILURE rather than FAIL, so the remaining cases still run.
            ADD_FAILURE() << line;
        } catch (const Failure& failure) {
            std::string expected = message;
            // Only the first '%' is replaced; the first occurrence of the path is all that is
            // needed.
            if (const auto at = expected.find('%'); at != std::string::npos) {
                expected.replace(at, 1, path);
            }
            // find, not equality, so partial expectations such as "hat den Wert „-1“" match inside
            // the full message.
            EXPECT_NE(std::string(failure.what()).find(expected), std::string::npos)
                << failure.what();
            EXPECT_EQ(failure.kind(), FailureKind::configuration) << line;
        }
    }
}

// The working days, holidays, days ahead, look-ahead, anniversaries and round birthdays.
struct CalendarSettingsCase {
    const char* what;
    std::string option; // lines of [Option]
    std::string db;     // lines of [DB]
    // set tells whether any entry that forms a calendar was given; the other fields are compared
    // even when it is false.
    WorkCalendar calendar;
    int lookAheadDays;
    std::string entryColumn;
    std::vector<int> anniversaryYears;
    std::vector<int> roundAges;
};

TEST(Settings, CalendarSettingsAreReadAsValues) {
    using enum GermanState;
    // Index 0 is Monday and 6 is Sunday, as the Mo-Fr and Sa-Mo cases show.
    const std::array<bool, 7> mondayToFriday{true, true, true, true, true, false, false};
    const std::array<bool, 7> everyDay{true, true, true, true, true, true, true};
    // The helper builds an expected calendar with set true. Its default rule, listedBefore, is the
    // one an absent or empty FreieTage gives.
    const auto calendar = [](std::array<bool, 7> weekdays, std::vector<GermanState> states = {},
                             std::vector<MonthAndDay> days = {},
                             FreeDaysRule rule = FreeDaysRule::listedBefore) {
        return WorkCalendar{true, weekdays, std::move(states), std::move(days), rule};
    };
    // A default WorkCalendar stands for no calendar entries, and the "all empty" case expects the
    // same, so empty entries count as absent.
    const WorkCalendar none;
    // Worked cases: "Sa-Mo" wraps past Sunday to Saturday, Sunday and Monday, and "31.12" is
    // accepted without its trailing dot. "40, 10,25,10" becomes {10, 25, 40}, and an Eintritt
    // column alone also gives 10, 25 and 40. FreieTage alone stores caughtUpAfter yet leaves set
    // false.
    const CalendarSettingsCase cases[] = {
        {"none: every day works, nothing more", "", "", none, 0, "", {}, {}},
        {"all empty",
         "Arbeitstage=\nFeiertage=\nFreieTage=\nVorschau=\nJubilaeen=\nRundeGeburtstage=\n",
         "Eintritt=\n",
         none,
         0,
         "",
         {},
         {}},
        {"Monday to Friday", "Arbeitstage=Mo-Fr\n", "", calendar(mondayToFriday), 0, "", {}, {}},
        {"days listed, any case and blanks",
         "Arbeitstage= mo, DI,Mi ,Do,Fr\n",
         "",
         calendar(mondayToFriday),
         0,
         "",
         {},
         {}},
        {"a range across Sunday",
         "Arbeitstage=Sa-Mo\n",
         "",
         calendar({true, false, false, false, false, true, true}),
         0,
         "",
         {},
         {}},
        {"six days",
         "Arbeitstage=Mo,Di,Mi,Do,Fr,Sa\n",
         "",
         calendar({true, true, true, true, true, true, false}),
         0,
         "",
         {},
         {}},
        {"holidays of states and fixed days",
         "Feiertage=BY, nw,24.12.,31.12\n",
         "",
         calendar(everyDay, {BY, NW}, {{12, 24}, {12, 31}}),
         0,
         "",
         {},
         {}},
        {"afterwards",
         "Arbeitstage=Mo-Fr\nFreieTage=Nachher\n",
         "",
         calendar(mondayToFriday, {}, {}, FreeDaysRule::caughtUpAfter),
         0,
         "",
         {},
         {}},
        {"FreieTage alone sets no calendar",
         "FreieTage=nachher\n",
         "",
         WorkCalendar{false, everyDay, {}, {}, FreeDaysRule::caughtUpAfter},
         0,
         "",
         {},
         {}},
        {"a week's look-ahead", "Vorschau=7\n", "", none, 7, "", {}, {}},
        {"anniversaries as set, sorted, each once",
         "Jubilaeen=40, 10,25,10\n",
         "Eintritt=Eintritt\n",
         none,
         0,
         "Eintritt",
         {10, 25, 40},
         {}},
        {"an entry column alone: 10, 25 and 40 years",
         "",
         "Eintritt=seit\n",
         none,
         0,
         "seit",
         {10, 25, 40},
         {}},
        {"round birthdays", "RundeGeburtstage=50,60,70\n", "", none, 0, "", {}, {50, 60, 70}},
    };
    test::TempDir dir;
    for (const CalendarSettingsCase& c : cases) {
        // SCOPED_TRACE labels every expectation of this iteration with the case name.
        SCOPED_TRACE(c.what);
        const Settings settings =
            readSettings(dir.write("w.ini", "[DB]\n" + c.db + "[Option]\n" + c.option));
        const WorkCalendar& read = settings.rules.calendar;
        EXPECT_EQ(read.set, c.calendar.set);
        EXPECT_EQ(read.weekdays, c.calendar.weekdays);
        EXPECT_EQ(read.states, c.calendar.states);
        EXPECT_EQ(read.fixedDays, c.calendar.fixedDays);
        EXPECT_EQ(read.freeDays, c.calendar.freeDays);
        EXPECT_EQ(settings.rules.lookAheadDays, c.lookAheadDays);
        EXPECT_EQ(settings.rules.entryColumn, c.entryColumn);
        EXPECT_EQ(settings.rules.anniversaryYears, c.anniversaryYears);
        EXPECT_EQ(settings.rules.roundAges, c.roundAges);
    }
}

// A value beyond the 2047 characters Windows reads is used cut, as Windows cuts it, and named
// (entry, file, length) in a failure that does not stop the run; values within the limit are not.
TEST(Settings, ValuesCutAt2047CharactersAreNamed) {
    test::TempDir dir;
    const std::string path = dir / "w.ini";
    // RCPT holds 3000 characters and is cut. Main holds exactly 2047, at the limit, and is not
    // named. Mailer holds 2100 inside quotes, and 2100 is the length reported, counted after the
    // quotes come off.
    const std::string recipients(3000, 'r');
    test::writeFile(path, "[DB]\r\nMain=" + std::string(2047, 'm') + "\r\n[Option]\r\nRCPT=" +
                              recipients + "\r\nMailer=\"" + std::string(2100, 'x') + "\"\r\n");
    const Settings settings = readSettings(path);
    EXPECT_EQ(settings.recipient, recipients.substr(0, 2047));
    EXPECT_EQ(settings.databasePath.size(), 2047u);
    // cutValues is optional; ASSERT stops the test before an empty one is dereferenced.
    ASSERT_TRUE(settings.cutValues);
    // The cut entries form one message, one line each, with Mailer before RCPT although the file
    // lists RCPT first. The failure is kept, and readSettings still returns the cut values.
    EXPECT_EQ(std::string(settings.cutValues->what()),
              "Der Eintrag „Mailer“ im Abschnitt [Option] von " + quoted(path) +
                  " ist 2100 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten, wie Windows "
                  "ihn abschneidet; was dahinter steht, gilt nicht\nDer Eintrag „RCPT“ im "
                  "Abschnitt [Option] von " +
                  quoted(path) +
                  " ist 3000 Zeichen lang und wurde nach 2047 Zeichen abgeschnitten, wie Windows "
                  "ihn abschneidet; was dahinter steht, gilt nicht");
    EXPECT_EQ(settings.cutValues->kind(), FailureKind::configuration);

    // Exactly 2047 characters is within the limit, so nothing is recorded.
    test::writeFile(path, "[Option]\r\nRCPT=" + std::string(2047, 'r') + "\r\n");
    EXPECT_FALSE(readSettings(path).cutValues);
}

// The quotes around the ODBC value come off, and its inner '=' and ';' stay. " 5 " is trimmed and
// gives 5 seconds.
TEST(Settings, DatabaseServerEntries) {
    test::TempDir dir;
    const Settings settings = readSettings(
        dir.write("wiegenfestbote.ini", "[DB]\r\nODBC=\"Driver=PostgreSQL Unicode;Database=p\"\r\n"
                                        "Tabelle=personal.Mitarbeiter\r\nTimeout= 5 \r\n"));
    EXPECT_EQ(settings.odbc, "Driver=PostgreSQL Unicode;Database=p");
    EXPECT_EQ(employeeTable(settings), "personal.Mitarbeiter");
    EXPECT_EQ(databaseTimeoutSeconds(settings), 5);

    // The rejected values are zero, one above the top of the range, a negative number, a unit
    // suffix, a fraction, a word, and a number beyond int.
    for (const char* wrong : {"0", "86401", "-3", "10s", "1.5", "zehn", "99999999999"}) {
        // Only databaseTimeout differs from valid settings, and the check runs when
        // databaseTimeoutSeconds is called, not in readSettings.
        Settings bad = settings;
        bad.databaseTimeout = wrong;
        try {
            databaseTimeoutSeconds(bad);
            ADD_FAILURE() << wrong;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::configuration);
            const std::string message = failure.what();
            EXPECT_NE(message.find("„Timeout“"), std::string::npos) << message;
            // The message names the settings file through settings.file.
            EXPECT_NE(message.find(quoted(settings.file)), std::string::npos) << message;
        }
    }
    Settings longest = settings;
    // 86400 seconds, one day, is the largest value accepted.
    longest.databaseTimeout = "86400";
    EXPECT_EQ(databaseTimeoutSeconds(longest), 86400);
}

} // namespace
} // namespace wfb
