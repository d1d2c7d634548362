// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/employees.h"
#include "app/startup.h"
#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "odbc/connectionstring.h"
#include "odbc/employees.h"
#include "odbc/wide.h"
#include "support/composedlist.h"
#include "support/installation.h"
#include "support/mariadbserver.h"
#include "support/pgserver.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "support/testdata.h"
#include "system/failure.h"
#include "text/codepage.h"
#include "text/listtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wfb {
namespace {

using test::Composed;
using test::composeFrom;
using test::PostgresServer;

// The factory is handed to composeFrom, which makes a new OdbcEmployees over the settings.
// settings is captured by reference, which holds because the lambda lives only for the duration of
// this call.
Composed composeOver(const odbc::ServerSettings& settings, const Date& date) {
    return composeFrom([&] { return std::make_unique<odbc::OdbcEmployees>(settings); }, date);
}

// The list file of the day's birthdays: Windows-1252 where every character fits, UTF-8 behind its
// mark otherwise.
std::string listOf(const EmployeeSource& source, const Date& date) {
    // Builds the list with the default rules ({}), one appended line each, then encodes the whole
    // text. This makes the final bytes, including the encoding choice, comparable between sources.
    ListText list;
    for (const std::string& line : listLines(birthdaysOn(source, date, {}), date, {})) {
        list.appendLine(line);
    }
    return listFileBytes(list.whole(), ListEncoding::automatic);
}

// A source read row by row, never narrowed to the day by the server: the way of a driver
// without ODBC's date functions.
class EveryRow : public EmployeeSource {
public:
    // Keeps only a reference: the wrapped source must outlive the wrapper. The temporaries
    // EveryRow(table) in the tests last until the end of their full expression.
    explicit EveryRow(const EmployeeSource& source) : source_(source) {}
    // Forwards only the general employees() call with its wanted and take callbacks, so every row
    // goes through the pick filter on this side.
    void employees(const Wanted& wanted, const Take& take) const override {
        source_.employees(wanted, take);
    }

private:
    const EmployeeSource& source_;
};

// Positional settings: connection string, password, table and a timeout in seconds. The "statement
// too slow" case shows that the value 1 yields "nicht innerhalb von einer Sekunde". The last
// member is left empty.
odbc::ServerSettings serverSettings(const PostgresServer& server, std::string table = "u_fahrer") {
    return {server.connectionString(), PostgresServer::password, std::move(table), 30, {}};
}

// Every day of a leap year, and the day the fixtures are made for.
std::vector<Date> everyDay() {
    // 2028 is a leap year, so 29 February gets its own list. With the extra fixture day this gives
    // 366 + 1 = 367 dates.
    std::vector<Date> days;
    const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= lengths[month - 1]; ++day) {
            days.push_back({2028, month, day});
        }
    }
    days.push_back({2026, 12, 11});
    return days;
}

// The rows of the Access fixture in PostgreSQL: u_fahrer with DATE and BOOLEAN, and a view in a
// schema of its own with other types and other spellings of the names.
void loadBelegschaft(const PostgresServer& server) {
    // Exports the Access table as CSV with timestamps in a fixed format that PostgreSQL can read.
    // ASSERT_EQ returns from this void function on failure, so the caller goes on with an empty
    // server.
    const test::ProcessResult exported =
        test::runProcess({"/usr/bin/mdb-export", "-T", "%Y-%m-%d %H:%M:%S",
                          test::testData("belegschaft.mdb"), "u_fahrer"});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    // The CSV is written into the server's folder so that psql's \copy, a client-side copy, can
    // read it by path.
    const std::string csv = server.folder() + "/belegschaft.csv";
    test::writeFile(csv, exported.out);
    // The staging table takes the CSV as it is. u_fahrer then gets quoted mixed-case names, DATE
    // and BOOLEAN (aktiv <> 0). The view in schema "Personal" changes types and casing and moves
    // each birthday to 23:59:59 as timestamptz, so the date must be taken as the server shows it.
    server.sql("CREATE TABLE stage (id int, nr text, vorname text, nachname text, telefon text,"
               " geburtstag timestamp, aktiv int, eintritt timestamp);\n"
               "\\copy stage FROM '" +
               csv +
               "' CSV HEADER\n"
               "CREATE TABLE u_fahrer (\"ID\" int PRIMARY KEY, \"Vorname\" varchar(50),"
               " \"Nachname\" varchar(50), \"Telefon\" varchar(30), \"Geburtstag\" date,"
               " aktiv boolean, \"Eintritt\" timestamp);\n"
               "INSERT INTO u_fahrer SELECT id, vorname, nachname, telefon, geburtstag,"
               " aktiv <> 0, eintritt FROM stage ORDER BY id;\n"
               "CREATE SCHEMA \"Personal\";\n"
               "CREATE VIEW \"Personal\".\"Mitarbeiter\" AS SELECT \"ID\","
               " \"Vorname\"::text AS \"VORNAME\", \"Nachname\"::varchar AS nachname,"
               " \"Telefon\"::text AS \"TeleFon\","
               " (\"Geburtstag\" + time '23:59:59')::timestamptz AS \"geburtstag\","
               " aktiv::int::smallint AS \"AKTIV\" FROM u_fahrer ORDER BY \"ID\";\n");
}

// Every day of 2028 plus the fixture day must give byte-for-byte the same list from the Access
// file, the table, the view, and each of those read row by row through EveryRow.
TEST(PostgresSource, SameListBytesAsTheAccessFileOnEveryDay) {
    const PostgresServer server;
    loadBelegschaft(server);
    const odbc::OdbcEmployees table(serverSettings(server));
    // The view was created as "Personal"."Mitarbeiter"; naming it in other casing checks that
    // schema and table are found without regard to case.
    const odbc::OdbcEmployees view(serverSettings(server, "personal.MITARBEITER"));
    const mdb::AccessEmployees access(test::testData("belegschaft.mdb"), {});
    std::size_t listed = 0;
    for (const Date& day : everyDay()) {
        const std::string expected = listOf(access, day);
        EXPECT_EQ(listOf(table, day), expected) << day.month << "-" << day.day;
        EXPECT_EQ(listOf(view, day), expected) << day.month << "-" << day.day;
        EXPECT_EQ(listOf(EveryRow(table), day), expected) << day.month << "-" << day.day;
        EXPECT_EQ(listOf(EveryRow(view), day), expected) << day.month << "-" << day.day;
        // listed adds up the birthdays over all 367 dates for the count checked at the end.
        listed += birthdaysOn(table, day, {}).size();
    }
    EXPECT_EQ(listOf(table, {2026, 12, 11}), test::december11List());

    // Several days: the server hands over those born on them and everyone born on 29 February
    // (for a list of 28 February or 1 March in a year without it); beyond eight days, everyone.
    const auto namesBornOn = [&](const std::vector<Date>& days) {
        std::vector<std::string> names;
        table.employeesBornOn(
            days, [](const PickFields&) { return true; },
            [&](Employee&& employee) { names.push_back(employee.lastName.value_or("-")); });
        return names;
    };
    // 2027 has no 29 February, so for 28 February the server also hands over those born on 29
    // February, as the comment above says.
    EXPECT_EQ(
        namesBornOn({{2027, 3, 12}, {2027, 2, 28}, {2027, 12, 31}}),
        (std::vector<std::string>{"Schäfer", "Ostermann", "Öztürk", "Becker", "Fischer", "Koch"}));
    // Nine days is past the eight-day limit, so the count of 18 is what the server hands over as
    // everyone, not the people born on these days.
    std::vector<Date> nineDays;
    for (int day = 1; day <= 9; ++day) {
        nineDays.push_back({2027, 1, day});
    }
    EXPECT_EQ(namesBornOn(nineDays).size(), 18u);
    // 17 of the 20 are active with a birthday; the one born on 29 February is listed once.
    EXPECT_EQ(listed, 17u + 4u);
}

TEST(PostgresSource, TextsBeyondWindows1252NullsAndTimesOfDay) {
    const PostgresServer server;
    // Active means non-null and non-zero, as the result shows. On 11 December the listed rows are
    // Jürgen, Łukasz (aktiv 2), 李 𝔄nna (aktiv -1), Ohnevorname and Ohnenachname. Ohnedatum (null
    // date), Nullaktiv (null aktiv) and Inaktiv (0) are left out. That makes 5. The extra rows
    // test the day boundary and long texts.
    server.sql("CREATE TABLE u_fahrer (nr serial, vorname text, nachname varchar(40),"
               " telefon varchar, geburtstag timestamptz, aktiv smallint);\n"
               "INSERT INTO u_fahrer (vorname, nachname, telefon, geburtstag, aktiv) VALUES"
               " ('Jürgen', 'Öztürk-Weiß', '089 1', '1980-12-11 00:00:00', 1),"
               " ('Łukasz', 'Żółć', '+48 22', '1990-12-11 23:59:59', 2),"
               " ('李 𝔄nna', 'Abel', NULL, '2000-12-11 12:00:00', -1),"
               " (NULL, 'Ohnevorname', '1', '1970-12-11', 1),"
               " ('Ohnenachname', NULL, '2', '1971-12-11', 1),"
               " ('Ohnedatum', 'X', '3', NULL, 1),"
               " ('Nullaktiv', 'Y', '4', '1972-12-11', NULL),"
               " ('Inaktiv', 'Z', '5', '1973-12-11', 0),"
               " ('Gestern', 'Spät', '6', '1974-12-10 23:59:59', 1),"
               " ('Morgen', 'Früh', '7', '1975-12-12 00:00:00', 1),"
               " (repeat('ä', 5000), 'Lang', repeat('1', 3000), '1976-12-13', 1);\n");
    // Far from the server's zone (Europe/Berlin): the day stays the one the server shows.
    const char* zone = std::getenv("TZ");
    // The old TZ is kept so that it can be put back, or removed again, at the end of the test.
    const std::string previous = zone != nullptr ? zone : "";
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    // The source is built after the zone change, so anything it does with local time already runs
    // under Kiritimati.
    const odbc::OdbcEmployees source(serverSettings(server));
    const Date day{2026, 12, 11};
    const std::vector<Employee> birthdays = birthdaysOn(source, day, {});
    // The 5 rows worked out above for 11 December.
    ASSERT_EQ(birthdays.size(), 5u);
    // The order is by last name with a missing one first: Ohnenachname (no last name), Abel,
    // Ohnevorname, Öztürk-Weiß, Żółć. So index 1 is 李 𝔄nna and index 4 is Żółć.
    EXPECT_EQ(birthdays[1].firstName, "李 𝔄nna");
    EXPECT_EQ(birthdays[4].lastName, "Żółć");
    EXPECT_FALSE(birthdays[0].lastName.has_value());
    // Names beyond Windows-1252 intact: the list file is UTF-8 behind its mark.
    EXPECT_EQ(listOf(source, day), "\xEF\xBB\xBF"
                                   "Ohnenachname (2): 55 Jahre\r\n\r\n"
                                   "李 𝔄nna Abel (): 26 Jahre\r\n\r\n"
                                   "Ohnevorname (1): 56 Jahre\r\n\r\n"
                                   "Jürgen Öztürk-Weiß (089 1): 46 Jahre\r\n\r\n"
                                   "Łukasz Żółć (+48 22): 36 Jahre\r\n\r\n");
    // 23:59:59 on 10 December stays on the 10th. Everything fits Windows-1252, so there is no mark
    // and ä is the single byte 0xE4. Age 2026 − 1974 = 52.
    EXPECT_EQ(listOf(source, {2026, 12, 10}), "Gestern Sp\xE4t (6): 52 Jahre\r\n\r\n");
    // Midnight at the start of 12 December belongs to the 12th; age 2026 − 1975 = 51.
    EXPECT_EQ(listOf(source, {2026, 12, 12}), "Morgen Fr\xFCh (7): 51 Jahre\r\n\r\n");
    // Texts longer than their place in a block of rows come whole.
    EXPECT_EQ(listOf(source, {2026, 12, 13}), std::string(5000, '\xE4') + " Lang (" +
                                                  std::string(3000, '1') + "): 50 Jahre\r\n\r\n");
    // The row-by-row path must agree with the server-narrowed path on each of the four days.
    for (const Date& other : {day, Date{2026, 12, 10}, Date{2026, 12, 12}, Date{2026, 12, 13}}) {
        EXPECT_EQ(listOf(EveryRow(source), other), listOf(source, other));
    }
    // Puts TZ back to what it was, or removes it if it was unset, and tzset() makes the C library
    // pick up the change.
    if (zone != nullptr) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(PostgresSource, FailuresNameWhatFailedAndWhyButNeverThePassword) {
    PostgresServer server;
    // One table per kind of error: a missing column, a date stored as text, aktiv stored as
    // varchar. The view langsam sleeps 4 seconds per query, so with a 1-second timeout it must be
    // cut off.
    server.sql("CREATE TABLE u_fahrer (\"Vorname\" text, \"Nachname\" text, \"Telefon\" text,"
               " \"Geburtstag\" date, aktiv boolean);\n"
               "INSERT INTO u_fahrer VALUES ('Anna', 'Abel', '1', '1980-12-11', true);\n"
               "CREATE TABLE ohne_telefon (\"Vorname\" text, \"Nachname\" text,"
               " \"Geburtstag\" date, aktiv boolean);\n"
               "CREATE TABLE geburtstag_text (\"Vorname\" text, \"Nachname\" text,"
               " \"Telefon\" text, \"Geburtstag\" text, aktiv boolean);\n"
               "CREATE TABLE aktiv_text (\"Vorname\" text, \"Nachname\" text,"
               " \"Telefon\" text, \"Geburtstag\" date, aktiv varchar(5));\n"
               "CREATE VIEW langsam AS SELECT u.* FROM u_fahrer u,"
               " (SELECT pg_sleep(4)) AS warten;\n");
    const std::string good = server.connectionString();
    struct Case {
        const char* what;
        odbc::ServerSettings settings;
        FailureKind kind;
        std::vector<std::string> parts;
    };
    const std::string secret = "Str;eng{geheim}";
    // Each case gives the failure kind and parts its message must contain. "wrong PWD in the
    // string" puts the password in braces with a doubled } inside. The message may show it only as
    // PWD=***.
    const Case cases[] = {
        {"wrong password",
         {good, "falsch-Geheim", "u_fahrer", 30, {}},
         FailureKind::configuration,
         {"Anmeldung abgelehnt", "„Pass“", "08001", "password authentication failed"}},
        {"wrong PWD in the string",
         {good + ";PWD={Str;eng{geheim}}}", "", "u_fahrer", 30, {}},
         FailureKind::configuration,
         {"Anmeldung abgelehnt", "PWD=***"}},
        {"missing table",
         serverSettings(server, "fehlt"),
         FailureKind::other,
         {"fehlt die Tabelle „fehlt“"}},
        {"missing column",
         serverSettings(server, "OHNE_TELEFON"),
         FailureKind::other,
         {"Tabelle „public.ohne_telefon“", "fehlt die Spalte „Telefon“"}},
        {"date as text",
         serverSettings(server, "geburtstag_text"),
         FailureKind::other,
         {"Spalte „Geburtstag“", "hat den Typ text", "erwartet ist Datum/Uhrzeit"}},
        {"aktiv as text",
         serverSettings(server, "aktiv_text"),
         FailureKind::other,
         {"Spalte „aktiv“", "hat den Typ varchar", "erwartet ist Ja/Nein"}},
        {"statement too slow",
         {good, PostgresServer::password, "langsam", 1, {}},
         FailureKind::temporary,
         {"nicht innerhalb von einer Sekunde", "„Timeout“", "langsam"}},
        {"pasted SQL",
         serverSettings(server, "u_fahrer; DROP TABLE u_fahrer"),
         FailureKind::configuration,
         {"kein gültiger Name", "„Tabelle“"}},
        {"quoted name",
         serverSettings(server, "\"u_fahrer\""),
         FailureKind::configuration,
         {"kein gültiger Name"}},
        {"three parts",
         serverSettings(server, "a.b.u_fahrer"),
         FailureKind::configuration,
         {"kein gültiger Name"}},
        {"no such driver",
         {"Driver=/nirgends/treiber.so", "Geheimnis", "u_fahrer", 30, {}},
         FailureKind::configuration,
         {"Treiber", "/nirgends/treiber.so", "PWD=***"}},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // Each failure is turned into Composed.failure and kind by composeFrom instead of escaping
        // as an exception.
        const Composed composed = composeOver(c.settings, {2026, 12, 11});
        EXPECT_EQ(composed.kind, c.kind) << c.what << ": " << composed.failure;
        for (const std::string& part : c.parts) {
            EXPECT_NE(composed.failure.find(part), std::string::npos)
                << c.what << ": " << composed.failure;
        }
        // The failure text must hold no trace of any password used in the cases: not the fixture
        // password, "Str;eng{geheim}" or "falsch-Geheim", and no differently-cased pieces of them.
        EXPECT_EQ(composed.failure.find("geheim"), std::string::npos) << composed.failure;
        EXPECT_EQ(composed.failure.find(PostgresServer::password), std::string::npos)
            << composed.failure;
        EXPECT_EQ(composed.failure.find("Geheim"), std::string::npos) << composed.failure;
        // Under 4 seconds per case shows that the slow view was cancelled at its 1-second limit
        // rather than waited out through pg_sleep(4), and that no other case hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << c.what;
    }
    // The table survived, and schema and names are found without regard to case.
    EXPECT_EQ(composeOver(serverSettings(server, "PUBLIC.U_Fahrer"), {2026, 12, 11}).list,
              "Anna Abel (1): 46 Jahre\r\n\r\n");

    // A hiding column leaves out those it says yes of, whatever its yes/no kind; a null is no.
    server.sql("CREATE TABLE versteckt (\"Vorname\" text, \"Nachname\" text, \"Telefon\" text,"
               " \"Geburtstag\" date, aktiv boolean, \"AUSBLENDEN\" smallint, still boolean,"
               " notiz text);\n"
               "INSERT INTO versteckt VALUES ('Anna', 'Abel', '1', '1980-12-11', true, 1, true),"
               " ('Bernd', 'Bach', '2', '1980-12-11', true, 0, false),"
               " ('Cem', 'Can', '3', '1980-12-11', true, NULL, NULL);\n");
    odbc::ServerSettings hiding = serverSettings(server, "versteckt");
    // Checks the same result through a smallint column and through a boolean column, each named in
    // casing different from the table.
    for (const char* column : {"Ausblenden", "STILL"}) {
        hiding.hidingColumn = column;
        // Each entry is followed by an empty line, and every line ends in CRLF.
        const std::vector<std::string> shown = {"Bernd Bach (2): 46 Jahre", "",
                                                "Cem Can (3): 46 Jahre", ""};
        std::string expected;
        for (const std::string& line : shown) {
            expected += line + "\r\n";
        }
        EXPECT_EQ(composeOver(hiding, {2026, 12, 11}).list, expected) << column;
    }
    // A hiding column that does not exist is a failure that names it.
    hiding.hidingColumn = "fehlt";
    EXPECT_NE(composeOver(hiding, {2026, 12, 11}).failure.find("fehlt die Spalte „fehlt“"),
              std::string::npos);
    // notiz is text, not yes/no, so the failure names the column and the qualified table.
    hiding.hidingColumn = "notiz";
    EXPECT_NE(
        composeOver(hiding, {2026, 12, 11}).failure.find("„notiz“ der Tabelle „public.versteckt“"),
        std::string::npos);

    // With the server down, the failure is temporary and carries the SQLSTATE 08001 for a
    // connection that could not be made.
    server.stop();
    const Composed stopped = composeOver(serverSettings(server), {2026, 12, 11});
    EXPECT_EQ(stopped.kind, FailureKind::temporary) << stopped.failure;
    EXPECT_NE(stopped.failure.find("nicht erreichbar"), std::string::npos) << stopped.failure;
    EXPECT_NE(stopped.failure.find("08001"), std::string::npos) << stopped.failure;
    EXPECT_EQ(stopped.failure.find(PostgresServer::password), std::string::npos);
}

TEST(PostgresSource, HundredThousandEmployeesInBlocks) {
    const PostgresServer server;
    // 100000 rows where every tenth row is inactive (n % 10 = 0), which leaves 90000 active.
    // Birthdays are spread over 20000 days from 1950, so about 1 in 365 falls on 11 December.
    server.sql("CREATE TABLE u_fahrer (\"Vorname\" varchar(40), \"Nachname\" varchar(40),"
               " \"Telefon\" varchar(20), \"Geburtstag\" date, aktiv boolean);\n"
               "INSERT INTO u_fahrer SELECT 'Vor' || n, 'Nach' || (n % 997), '0' || n,"
               " date '1950-01-01' + (n * 7 % 20000), n % 10 <> 0"
               " FROM generate_series(1, 100000) AS n;\n");
    const odbc::OdbcEmployees source(serverSettings(server));
    std::size_t active = 0;
    std::size_t born = 0;
    // pick returns false for every row, so take must never be called. Both counts come from the
    // pick fields alone, which tests that whole blocks of rows are read.
    source.employees(
        [&](const PickFields& pick) {
            active += pick.active ? 1 : 0;
            born += pick.birthday && pick.birthday->month == 12 && pick.birthday->day == 11;
            return false;
        },
        [](Employee&&) { ADD_FAILURE() << "nothing wanted"; });
    EXPECT_EQ(active, 90000u);
    // born is counted from the same pick fields; the list built for 11 December must have the same
    // count.
    EXPECT_EQ(birthdaysOn(source, Date{2026, 12, 11}, {}).size(), born);
    // More than 100 keeps the comparison above from passing at zero.
    EXPECT_GT(born, 100u);
}

TEST(PostgresSource, StartupReadsTheServerAndNotMain) {
    const PostgresServer server;
    server.sql("CREATE TABLE personal (vorname text, nachname text, telefon text,"
               " geburtstag date, aktiv boolean);\n"
               "INSERT INTO personal VALUES ('Anna', 'Abel', '1', '1980-12-11', true);\n");
    const test::TempDir dir;
    dir.write("vorlage.txt", "Hallo\r\n");
    // Main names an .mdb file that does not exist, so the one birthday can only come from the ODBC
    // server. The template text is read from vorlage.txt.
    std::string settings = "[DB]\r\nMain=" + dir / "fehlt.mdb" +
                           "\r\nPass=" + PostgresServer::password + "\r\nODBC=\"" +
                           server.connectionString() +
                           "\"\r\nTabelle=personal\r\nTimeout=10\r\n"
                           "[Option]\r\ntext=" +
                           dir / "vorlage.txt" + "\r\n";
    dir.write("wiegenfestbote.ini", settings);
    Startup startup;
    // Program path, argv and a fixed date function make the run independent of the clock.
    runStartup(startup, {dir / "wiegenfestbote", {"wiegenfestbote"}, [] {
                             return Date{2026, 12, 11};
                         }});
    EXPECT_EQ(startup.birthdayCount, 1u);
    // The template line comes first, then the one entry with its empty line.
    EXPECT_EQ(startup.list.whole(), "Hallo\r\nAnna Abel (1): 46 Jahre\r\n\r\n");

    dir.write("wiegenfestbote.ini", settings + "[DB]\r\n");
    // Replaces the 10 characters of "Timeout=10" with "Timeout=0". The file is rewritten from
    // settings, so the write just before it does not count.
    test::writeFile(dir / "wiegenfestbote.ini",
                    settings.replace(settings.find("Timeout=10"), 10, "Timeout=0"));
    Startup wrong;
    // A zero timeout must fail as configuration before any row is read, leaving the list as just
    // the template. If runStartup returns normally, ADD_FAILURE reports it.
    try {
        runStartup(wrong, {dir / "wiegenfestbote", {"wiegenfestbote"}, [] {
                               return Date{2026, 12, 11};
                           }});
        ADD_FAILURE() << "Timeout=0 accepted";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::configuration);
        EXPECT_EQ(wrong.list.whole(), "Hallo\r\n");
    }
}

// A data source (DSN) of an odbc.ini that names psqlODBC without its options: the program finds
// out after connecting and connects again with them (booleans would be characters otherwise).
TEST(PostgresSource, DataSourceNamingPsqlOdbcGetsItsOptions) {
    const PostgresServer server;
    server.sql("CREATE TABLE u_fahrer (\"Vorname\" text, \"Nachname\" text, \"Telefon\" text,"
               " \"Geburtstag\" date, aktiv boolean);\n"
               "INSERT INTO u_fahrer VALUES ('Anna', 'Abel', '1', '1980-12-11', true),"
               " ('Bernd', 'Bach', '2', '1980-12-11', false);\n");
    const test::TempDir dir;
    // ODBCSYSINI and ODBCINI point unixODBC at these files for this connection only. The DSN names
    // the psqlODBC library and server but sets no options.
    dir.write("odbcinst.ini", "");
    dir.write("odbc.ini", std::string("[personal]\nDriver=") + WFB_PSQLODBC + "\nServername=" +
                              server.folder() + "\nPort=5432\nDatabase=postgres\n");
    ::setenv("ODBCSYSINI", dir.path().c_str(), 1);
    ::setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    // Bernd is inactive. Only Anna may appear, which needs aktiv read as a boolean, so the options
    // must have been added when connecting again.
    const Composed composed = composeOver(
        {"DSN=personal;UID=wfb", PostgresServer::password, "u_fahrer", 30, {}}, {2026, 12, 11});
    ::unsetenv("ODBCSYSINI");
    ::unsetenv("ODBCINI");
    EXPECT_EQ(composed.list, "Anna Abel (1): 46 Jahre\r\n\r\n") << composed.failure;
}

// A server that takes the connection and never answers: connecting gives up after the timeout.
TEST(PostgresSource, ConnectingGivesUpAfterTheTimeout) {
    const test::TempDir dir;
    // A Unix socket at <dir>/.s.PGSQL.5432, the name psqlODBC connects to for Servername=<dir> and
    // Port=5432. It listens but never accepts or answers, so the connection is made and then
    // hangs.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / ".s.PGSQL.5432";
    // The path must fit in sun_path with room for a terminator. The address was zeroed, so the
    // copy stays NUL-terminated.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto started = std::chrono::steady_clock::now();
    // The fourth setting is 2, a 2-second timeout. The failure must say so, and the time taken
    // must be at least about 2 seconds and well under 10.
    const Composed composed =
        composeOver({std::string("Driver=") + WFB_PSQLODBC + ";Servername=" + dir.path() +
                         ";Port=5432;Database=postgres;UID=wfb",
                     "geheim",
                     "u_fahrer",
                     2,
                     {}},
                    {2026, 12, 11});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ::close(listener);
    EXPECT_EQ(composed.kind, FailureKind::temporary) << composed.failure;
    EXPECT_NE(composed.failure.find("nicht innerhalb von 2 Sekunden"), std::string::npos)
        << composed.failure;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// [DB] Eintritt names a date column, found and checked where the table is read, in the Access
// file as on the server: the service anniversaries of both are the same.
TEST(PostgresSource, EntryColumnForAnniversariesAsInTheAccessFile) {
    const PostgresServer server;
    loadBelegschaft(server);
    ListRules rules;
    // Only 25-year anniversaries are asked for.
    rules.anniversaryYears = {25};
    // The same column goes into the rules and into the source: the server settings, or the Access
    // constructor's fourth argument. A Failure is turned into a one-line result so that errors and
    // lists can be compared the same way.
    const auto anniversaries = [&](const std::string& column, bool overServer) {
        rules.entryColumn = column;
        try {
            std::unique_ptr<EmployeeSource> source;
            if (overServer) {
                odbc::ServerSettings settings = serverSettings(server);
                settings.entryColumn = column;
                source = std::make_unique<odbc::OdbcEmployees>(settings);
            } else {
                source = std::make_unique<mdb::AccessEmployees>(test::testData("belegschaft.mdb"),
                                                                "", "", column);
            }
            // Everyone entered on 1 April 2010; Brandt and Hahn are inactive.
            const Date day{2035, 4, 1};
            return composeList(*source, listDays(std::nullopt, day, 0, rules), rules).lines;
        } catch (const Failure& failure) {
            return std::vector<std::string>{failure.what()};
        }
    };
    const std::vector<std::string> access = anniversaries("Eintritt", false);
    // 18 entries, the 20 rows less Brandt and Hahn, each take a line and an empty line. Three
    // lines come before them, and the heading is at index 2.
    ASSERT_EQ(access.size(), 3 + 2 * 18u);
    EXPECT_EQ(access[2], "Dienstjubiläen:");
    EXPECT_EQ(access[3], "Petra Abel (030 998877): 25 Jahre im Unternehmen");
    // Over the server with the column named in other case, the lines must be the same as from the
    // Access file.
    EXPECT_EQ(anniversaries("EINTRITT", true), access);

    // Telefon is text and aktiv is yes/no, so neither is a date; Austritt does not exist. Each
    // failure is checked for both sources.
    const std::pair<std::string, std::string> failures[] = {
        {"Telefon", "„Telefon“ der Tabelle „"},
        {"Telefon", ", erwartet ist Datum/Uhrzeit"},
        {"aktiv", "erwartet ist Datum/Uhrzeit"},
        {"Austritt", "fehlt die Spalte „Austritt“"},
    };
    for (const auto& [column, part] : failures) {
        for (const bool overServer : {false, true}) {
            const std::vector<std::string> failed = anniversaries(column, overServer);
            ASSERT_EQ(failed.size(), 1u) << column;
            EXPECT_NE(failed.front().find(part), std::string::npos) << failed.front();
        }
    }
}

// The real program, unattended, over the server; then with the server stopped, which is passing
// (exit status 75) and leaves the template as the list, as a database that cannot be read, with
// the line that says the list is incomplete.
TEST(PostgresSource, UnattendedRunOfTheProgram) {
    PostgresServer server;
    server.sql("CREATE TABLE u_fahrer (\"Vorname\" text, \"Nachname\" text, \"Telefon\" text,"
               " \"Geburtstag\" date, aktiv boolean);\n"
               "INSERT INTO u_fahrer VALUES ('Jürgen', 'Müller', '089 1', '1980-12-11', true),"
               " ('Anna', 'Abel', '1', '1980-12-11', false);\n");
    // A program installation in a temporary folder; the mailer named in the settings records its
    // calls.
    const test::Installation installation;
    test::writeFile(installation.path("vorlage.txt"), "Guten Morgen!\r\n");
    // Main names a missing .mdb file, so the list comes only from the server. Mailer is the
    // recorder and RCPT the recipient.
    installation.settings(
        "[DB]\r\nMain=" + installation.path("fehlt.mdb") + "\r\nODBC=" + server.connectionString() +
        "\r\nPass=" + PostgresServer::password +
        "\r\n[Option]\r\ntext=" + installation.path("vorlage.txt") +
        "\r\nMailer=" + installation.recorder() + "\r\nRCPT=chef@example.com\r\n");
    const test::ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Only Jürgen is active. The list is Windows-1252, so ü is the byte 0xFC.
    EXPECT_EQ(test::readFile(installation.listFile()),
              "Guten Morgen!\r\nJ\xFCrgen M\xFCller (089 1): 46 Jahre\r\n\r\n");
    // The mailer recorder must have been called once for the list.
    EXPECT_TRUE(installation.waitForCalls(1));

    server.stop();
    const test::ProcessResult stopped = installation.run({"/go"}, installation.withoutDisplay());
    // 75 is EX_TEMPFAIL of sysexits.h: a failure worth trying again.
    EXPECT_EQ(stopped.exitStatus, 75);
    EXPECT_TRUE(stopped.err.starts_with(
        "wiegenfestbote: Der Datenbankserver ist nicht erreichbar (ODBC „Driver="))
        << stopped.err;
    // The whole diagnosis is one line on stderr, and it must not contain the password.
    EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
    EXPECT_EQ(stopped.err.find(PostgresServer::password), std::string::npos);
    // Nobody saw a box: the list says it is incomplete, with the message of stderr.
    const std::string prefix = "wiegenfestbote: ";
    // The list is the template plus "Die Geburtstagsliste ist unvollständig: " and the stderr
    // text, less its "wiegenfestbote: " prefix and the final newline (hence the − 1), converted to
    // Windows-1252.
    EXPECT_EQ(test::readFile(installation.listFile()),
              "Guten Morgen!\r\n" +
                  cp1252::fromUtf8(
                      "Die Geburtstagsliste ist unvollständig: " +
                      stopped.err.substr(prefix.size(), stopped.err.size() - prefix.size() - 1)) +
                  "\r\n");
}

TEST(ConnectionString, PasswordDriverOptionsAndWhatMessagesShow) {
    struct Case {
        std::string given;
        std::string password; // [DB] Pass
        std::string sent;     // to the driver manager
        std::string shown;    // in messages
    };
    // Case 1: the braces escape ";" and "}" is doubled, so a;b}c becomes {a;b}}c}. The driver name
    // marks psqlODBC, so three options are added. Case 2: spaces around keys and values are
    // dropped and keys keep their casing. The string's pwd beats Pass, and usedeclarefetch given
    // in any casing is not added again. Case 3: empty parts and "kaputt" without "=" are dropped.
    const Case cases[] = {
        // Pass goes in braces when the syntax needs them; psqlODBC's options are added.
        {"Driver=PostgreSQL Unicode;Server=db;UID=wfb", "a;b}c",
         "Driver=PostgreSQL Unicode;Server=db;UID=wfb;PWD={a;b}}c};BoolsAsChar=0;"
         "UseDeclareFetch=1;Fetch=1000",
         "Driver=PostgreSQL Unicode;Server=db;UID=wfb;PWD=***;BoolsAsChar=0;"
         "UseDeclareFetch=1;Fetch=1000"},
        // A password in the string wins (any case of the key), the options given stay.
        {" driver = /usr/lib/odbc/psqlodbcw.so ; pwd = {x;y} ; usedeclarefetch=0", "pass",
         "driver=/usr/lib/odbc/psqlodbcw.so;pwd={x;y};usedeclarefetch=0;BoolsAsChar=0;"
         "Fetch=1000",
         "driver=/usr/lib/odbc/psqlodbcw.so;pwd=***;usedeclarefetch=0;BoolsAsChar=0;"
         "Fetch=1000"},
        // Other drivers get nothing added; an empty Pass adds no PWD; Password is a password.
        {"DSN=personal;Password=geheim;;kaputt;", "", "DSN=personal;Password=geheim",
         "DSN=personal;Password=***"},
    };
    // Follows the order of a real connection: password first, then psqlODBC's options only when
    // the string names that driver.
    for (const Case& c : cases) {
        odbc::ConnectionString string(c.given);
        string.addPassword(c.password);
        if (string.namesPostgresDriver()) {
            string.addPostgresOptions();
        }
        EXPECT_EQ(string.text(), c.sent) << c.given;
        EXPECT_EQ(string.redacted(), c.shown) << c.given;
    }
}

TEST(WideText, RoundTripsUnicodeAndTakesStrayBytesAsWindows1252) {
    const std::string text = "Jürgen Łukasz 李 𝔄";
    EXPECT_EQ(odbc::toUtf8(odbc::toWide(text)), text);
    // "\xF6\x80" is not UTF-8, so each byte becomes its own wide character, giving a length of 2.
    EXPECT_EQ(odbc::toWide("\xF6\x80").size(), 2u);
    // Stray bytes are read as Windows-1252, so 0xFC is ü and 0x80 is €.
    EXPECT_EQ(odbc::toUtf8(odbc::toWide("M\xFCller \x80")), "Müller €");
    // A sequence cut short or too long for its character: each byte stands for itself.
    EXPECT_EQ(odbc::toUtf8(odbc::toWide("\xE2\x82 \xE0\x80\x80")), "â‚ à€€");
    // Lone surrogates cannot be encoded, so each becomes U+FFFD (EF BF BD) and the 'a' between
    // them is kept.
    const odbc::WideString lone = {0xD800, u'a', 0xDC00};
    EXPECT_EQ(odbc::toUtf8(lone), "\xEF\xBF\xBD"
                                  "a"
                                  "\xEF\xBF\xBD");
}

// MariaDB through its Connector/ODBC: the same list bytes as the Access file from a table of
// DATETIME and TINYINT(1), and from one of TEXT, DATE and BIT(1); texts beyond
// Windows-1252; a refused login and a missing column.
TEST(MariaDbSource, SameListBytesAsTheAccessFileAndFailures) {
    const test::MariaDbServer server;
    // -I mysql makes mdb-export write INSERT statements, which are appended to the CREATE TABLE
    // below.
    const test::ProcessResult exported =
        test::runProcess({"/usr/bin/mdb-export", "-I", "mysql", "-T", "%Y-%m-%d %H:%M:%S",
                          test::testData("belegschaft.mdb"), "u_fahrer"});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    // Mitarbeiter has other casings, TEXT and BIT(1). Adding 86399 seconds moves each birthday to
    // 23:59:59 on the same day, so the day must not shift.
    server.sql("CREATE TABLE u_fahrer (ID int PRIMARY KEY, Personalnummer varchar(10),"
               " Vorname varchar(50), Nachname varchar(50), Telefon varchar(30),"
               " Geburtstag datetime, aktiv tinyint(1), Eintritt datetime);\n" +
               exported.out +
               "CREATE TABLE Mitarbeiter (ID int PRIMARY KEY, VORNAME text, nachname text,"
               " TELEFON varchar(30), geburtstag datetime, AKTIV bit(1));\n"
               "INSERT INTO Mitarbeiter SELECT ID, Vorname, Nachname, Telefon,"
               " Geburtstag + INTERVAL 86399 SECOND, aktiv FROM u_fahrer;\n"
               "CREATE TABLE ohne_telefon (Vorname text, Nachname text, Geburtstag date,"
               " aktiv boolean);\n"
               "CREATE TABLE welt (Vorname text, Nachname text, Telefon text, Geburtstag date,"
               " aktiv int);\n"
               "INSERT INTO welt VALUES ('Łukasz', 'Żółć', '+48', '1990-12-11', 5),"
               " ('李 𝔄nna', 'Abel', NULL, '2000-12-11', -1), ('Aus', 'Zeh', '1', '2000-12-11', 0),"
               " (REPEAT('ö', 5000), 'Lang', '9', '1990-12-13', 1);\n");
    const odbc::ServerSettings settings{
        server.connectionString(), test::MariaDbServer::password, "u_fahrer", 30, {}};
    const odbc::OdbcEmployees table(settings);
    odbc::ServerSettings other = settings;
    other.table = "MITARBEITER";
    const odbc::OdbcEmployees otherTypes(other);
    const mdb::AccessEmployees access(test::testData("belegschaft.mdb"), {});
    for (const Date& day : everyDay()) {
        const std::string expected = listOf(access, day);
        EXPECT_EQ(listOf(table, day), expected) << day.month << "-" << day.day;
        EXPECT_EQ(listOf(otherTypes, day), expected) << day.month << "-" << day.day;
        EXPECT_EQ(listOf(EveryRow(otherTypes), day), expected) << day.month << "-" << day.day;
    }

    // aktiv 5 and −1 count as active and 0 does not, so Aus Zeh is left out. The names go beyond
    // Windows-1252, so the list is UTF-8 behind the mark.
    odbc::ServerSettings world = settings;
    world.table = "welt";
    EXPECT_EQ(composeOver(world, {2026, 12, 11}).list,
              "\xEF\xBB\xBF李 𝔄nna Abel (): 26 Jahre\r\n\r\nŁukasz Żółć (+48): 36 Jahre\r\n\r\n");
    // 5000 ö are single 0xF6 bytes in Windows-1252; age 2026 − 1990 = 36.
    EXPECT_EQ(composeOver(world, {2026, 12, 13}).list,
              std::string(5000, '\xF6') + " Lang (9): 36 Jahre\r\n\r\n");

    odbc::ServerSettings wrong = settings;
    wrong.password = "falsch-Geheim";
    const Composed refused = composeOver(wrong, {2026, 12, 11});
    EXPECT_EQ(refused.kind, FailureKind::configuration) << refused.failure;
    EXPECT_NE(refused.failure.find("Anmeldung abgelehnt"), std::string::npos) << refused.failure;
    // "Geheim" is part of the wrong password and must not appear in the message.
    EXPECT_EQ(refused.failure.find("Geheim"), std::string::npos) << refused.failure;
    odbc::ServerSettings missing = settings;
    missing.table = "ohne_telefon";
    EXPECT_NE(composeOver(missing, {2026, 12, 11}).failure.find("fehlt die Spalte „Telefon“"),
              std::string::npos);
}

// SQLite through libsqliteodbc: the kinds of column and what is refused.
// A row whose birthday is no day of the calendar as a list knows it (infinity, a year beyond
// 9999) is named by the employee's name, or by its position when it has none, and the others
// are listed; a birth date in the future is listed without an age.
TEST(PostgresSource, ARowWhoseBirthdayIsNoDayIsNamedAndTheOthersListed) {
    const PostgresServer server;
    // Bernd and Emil have infinity, Dora a year past 9999, and row 5 −infinity with no name. Cem's
    // birthday lies in the future.
    server.sql(
        "CREATE TABLE u_fahrer (\"ID\" int PRIMARY KEY, \"Vorname\" text, \"Nachname\" text,"
        " \"Telefon\" text, \"Geburtstag\" date, aktiv boolean);\n"
        "INSERT INTO u_fahrer VALUES (1, 'Anna', 'Zeh', '1', '1980-12-11', true),"
        " (2, 'Bernd', 'Abt', '2', 'infinity', true), (3, 'Cem', 'Öz', '3', '2079-12-11', true),"
        " (4, 'Dora', 'Ruh', '4', '40000-12-11', true), (5, NULL, NULL, '5', '-infinity', true),"
        " (6, 'Emil', 'Falk', '6', 'infinity', false);\n");
    // The same checks run once with server-side narrowing and once reading every row through
    // EveryRow.
    for (const bool everyRow : {false, true}) {
        const odbc::OdbcEmployees table(serverSettings(server));
        // The factory returns either the wrapper over table, which lives for the whole loop pass,
        // or a new source. table.label() is used in the expected text in both cases.
        const Composed composed = composeFrom(
            [&]() -> std::unique_ptr<EmployeeSource> {
                if (everyRow) {
                    return std::make_unique<EveryRow>(table);
                }
                return std::make_unique<odbc::OdbcEmployees>(serverSettings(server));
            },
            {2026, 12, 11});
        // Three rows are named: Bernd, Dora, and row 5 by its position since it has no name.
        // Emil's row also has infinity but is inactive, so it is not among them.
        EXPECT_EQ(composed.failure,
                  // The values as psqlODBC writes them.
                  "In der Tabelle „public.u_fahrer“ der Datenbank (ODBC " + quoted(table.label()) +
                      ") sind 3 Zeilen nicht lesbar und fehlen in der Liste: die Zeile von Bernd "
                      "Abt hat in der Spalte „Geburtstag“ den Wert „0000-00-00“, der kein Tag des "
                      "Kalenders ist; die Zeile von Dora Ruh hat in der Spalte „Geburtstag“ den "
                      "Wert „4000-00-00“, der kein Tag des Kalenders ist; die 5. Zeile hat in der "
                      "Spalte „Geburtstag“ den Wert „0000-00-00“, der kein Tag des Kalenders ist")
            << everyRow;
        // Cem's future birth date is listed with a request to correct it instead of an age. He
        // comes before Zeh because Ö sorts with O.
        EXPECT_EQ(composed.list, "Cem \xD6z (3): Geburtsdatum 11.12.2079 liegt in der Zukunft, "
                                 "bitte berichtigen\r\n\r\nAnna Zeh (1): 46 Jahre\r\n\r\n")
            << everyRow;
    }
}

TEST(SqliteSource, ColumnKindsAndFailures) {
    struct Case {
        const char* sql;
        std::string expected; // the list, or a part of the failure
    };
    // A placeholder table t is renamed for each case. Bernd (aktiv 0) is left out, Cem (aktiv 7)
    // is listed with an empty telephone.
    const char* rows = "INSERT INTO t VALUES ('Anna', 'Zeh', '1', '1980-12-11', 1),"
                       " ('Bernd', 'Abt', '2', '1970-12-11', 0), ('Cem', 'Öz', NULL,"
                       " '1990-12-11 23:59:59', 7);";
    // The list expected from every table the driver accepts: Öz before Zeh, ages 2026 − 1990 and
    // 2026 − 1980.
    const std::string both = "Cem \xD6z (): 36 Jahre\r\n\r\nAnna Zeh (1): 46 Jahre\r\n\r\n";
    const Case cases[] = {
        {"CREATE TABLE u_fahrer (Vorname VARCHAR(30), Nachname TEXT, Telefon NVARCHAR(20),"
         " Geburtstag DATE, aktiv BOOLEAN);",
         both},
        {"CREATE TABLE U_FAHRER (VORNAME TEXT, NACHNAME TEXT, TELEFON TEXT,"
         " GEBURTSTAG TIMESTAMP, AKTIV INTEGER);",
         both},
        {"CREATE TABLE u_fahrer (Vorname TEXT, Nachname TEXT, Telefon TEXT,"
         " Geburtstag INTEGER, aktiv INTEGER);",
         "„Geburtstag“ der Tabelle „u_fahrer“"},
        {"CREATE TABLE u_fahrer (Vorname TEXT, Nachname TEXT, Telefon TEXT,"
         " Geburtstag DATE, aktiv TEXT);",
         "hat den Typ TEXT, erwartet ist Ja/Nein"},
        {"CREATE TABLE u_fahrer (Vorname BLOB, Nachname TEXT, Telefon TEXT,"
         " Geburtstag DATE, aktiv INTEGER);",
         "„Vorname“ der Tabelle „u_fahrer“ in der Datenbank (ODBC"},
        {"CREATE TABLE u_fahrer (Vorname TEXT, Nachname TEXT, Geburtstag DATE, aktiv INTEGER);",
         "fehlt die Spalte „Telefon“"},
        {"CREATE TABLE u_fahrer_alt (Vorname TEXT, Nachname TEXT, Telefon TEXT,"
         " Geburtstag DATE, aktiv INTEGER);",
         "fehlt die Tabelle „u_fahrer“"},
    };
    for (const Case& c : cases) {
        const test::TempDir dir;
        const std::string file = dir / "personal.db";
        std::string sql = c.sql;
        // "CREATE TABLE " is 13 characters long, so this takes the name up to the next blank, e.g.
        // "U_FAHRER" or "u_fahrer_alt".
        const std::string table = sql.substr(13, sql.find(' ', 13) - 13);
        std::string insert = rows;
        insert.replace(insert.find(" t "), 3, " " + table + " ");
        // The rows carry a telephone value, so they cannot go into a table without that column.
        // That case leaves the table empty.
        if (sql.find("Telefon") == std::string::npos && sql.find("TELEFON") == std::string::npos) {
            insert = ""; // the rows have a telephone number
        }
        // The sqlite3 command line creates the database file from the statements.
        const test::ProcessResult made = test::runProcess({"/usr/bin/sqlite3", file, sql + insert});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        // No password and a 5-second timeout. The table is always asked for as "u_fahrer", so the
        // U_FAHRER case tests lookup without regard to case.
        const Composed composed = composeOver(
            {std::string("Driver=") + WFB_SQLITEODBC + ";Database=" + file, "", "u_fahrer", 5, {}},
            {2026, 12, 11});
        // Expected texts with "Jahre" are whole lists; the others are parts the failure must
        // contain.
        if (c.expected.find("Jahre") != std::string::npos) {
            EXPECT_EQ(composed.list, c.expected) << c.sql << composed.failure;
        } else {
            EXPECT_NE(composed.failure.find(c.expected), std::string::npos)
                << c.sql << composed.failure;
        }
    }
}

} // namespace
} // namespace wfb
