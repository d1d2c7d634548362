// SPDX-License-Identifier: GPL-3.0-or-later
// wiegenfestbote /pruefen and wiegenfestbote-mailer /pruefen on installations each broken in one
// way: the line each must print, exit status 1; the good installations print only "ok"s. The
// real programs, copied into a folder of their own, on 11 December 2026; the SMTP cases against
// aiosmtpd on loopback, the database server ones on a SQLite file through libsqliteodbc.

#include "smtptest.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

const std::string goodPassword = "Geheim 4711";
const std::string databasePassword = "Datenbank-Kennwort 0815";

// One installation to run /pruefen on. The test first writes a good installation, then changes it
// through the server kind, the [SMTP] text, breakIt, the mailer settings' mode and serverSql.
// Aggregate initialization fills the fields in declaration order, so an entry that needs serverSql
// or rawOptions must also spell out line and mailerSettingsMode.
struct BrokenInstallation {
    const char* name;
    // Picks the server started for the case. none starts nothing and leaves @PORT@ as 0.
    // closedPort and silent both use a DeadPort and differ only in the flag passed. plain,
    // refusing and raw start an SmtpServer with no options, with one refused recipient, or as
    // rawserver.py with rawOptions. startTlsLogin also makes a certificate and asks for STARTTLS
    // and a login.
    enum { none, closedPort, silent, plain, startTlsLogin, refusing, raw } server;
    std::string mailerSettings;                      // [SMTP]; @PORT@, @CA@ filled in
    // Runs after every file is written and the server is up, so it can delete, replace or chmod
    // what the setup wrote; null leaves the installation as written.
    std::function<void(const std::string&)> breakIt; // given the folder
    // After @DIR@ and @PORT@ are filled in, this must begin some output line, so it may stop
    // early, as the ones ending in "libcurl: " do. Empty means only the general exit-status and
    // line checks apply.
    std::string line; // @DIR@: the folder; one ending in ": ok" on a good installation
    ::mode_t mailerSettingsMode = 0600;
    // The employees on a database server: the SQL that makes the SQLite file personal.db, which
    // [DB] ODBC names, with [DB] Main empty and a password in [DB] Pass. None: the Access file.
    const char* serverSql = nullptr;
    // Extra arguments for the raw server, read only when server is raw.
    std::vector<std::string> rawOptions = {}; // of rawserver.py
};

// [SMTP] text that logs in as the user the startTlsLogin server accepts, with its password, and
// trusts the certificate made for that server through @CA@.
const std::string loginSettings =
    "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=" + goodPassword + "\n";

// Employees of a database server: two of them active with their birthday on 11 December, one
// inactive, one born a day later.
const std::string serverRows =
    " (Vorname TEXT, Nachname TEXT, Telefon TEXT, Geburtstag DATE, aktiv INTEGER);"
    " INSERT INTO @TABLE@ VALUES ('Anna', 'Zeh', '1', '1980-12-11', 1),"
    " ('Bernd', 'Abt', '2', '1970-12-11', 0), ('Cem', 'Öz', NULL, '1990-12-11 23:59:59', 1),"
    " ('Dora', 'Lux', '4', '1985-12-12', 1);";

// Builds the SQL for sqlite3 as "CREATE TABLE " plus the name, then the columns and rows of
// serverRows, with its single @TABLE@ (7 characters) replaced by the same name. The good case's
// expected count of 2 matches the two active rows with today's birthday: Bernd is inactive and
// Dora's birthday is the next day.
std::string serverTable(const std::string& table) {
    std::string sql = "CREATE TABLE " + table + serverRows;
    sql.replace(sql.find("@TABLE@"), 7, table);
    return sql;
}

// The connection as the program should print it, with the password shown as *** and @DIR@ left for
// the test to fill in.
const std::string serverLabel =
    std::string("ODBC „Driver=") + WFB_SQLITEODBC + ";Database=@DIR@/personal.db;PWD=***“";
// broken stores c_str() of these strings, so they must stay defined above it: globals in one file
// are initialized in the order they are defined.
const std::string goodServerSql = serverTable("u_fahrer");
// The same rows in a table of another name, so the file opens but the table the program looks for
// is absent.
const std::string serverWithoutTableSql = serverTable("u_fahrer_alt");

// Puts a test database from WFB_TEST_DATA in place of the installation's belegschaft.mdb,
// overwriting the copy the setup made.
void copyData(const std::string& folder, const std::string& name) {
    fs::copy_file(std::string(WFB_TEST_DATA) + "/" + name, folder + "/belegschaft.mdb",
                  fs::copy_options::overwrite_existing);
}

// Each entry is one installation and its name becomes the test name, so names must be unique and
// valid as identifiers. A case with an empty line, or one ending in ": ok", counts as good: the
// test then demands exit status 0 and only "ok" lines.
const BrokenInstallation broken[] = {
    {"Good", BrokenInstallation::startTlsLogin, loginSettings, nullptr, ""},
    {"GoodWithoutServer", BrokenInstallation::none, "Server=\n", nullptr, ""},
    {"GoodOnDatabaseServer", BrokenInstallation::startTlsLogin, loginSettings, nullptr,
     "Datenbankserver (" + serverLabel +
         ", Tabelle „u_fahrer“ mit Vorname, Nachname, Telefon, Geburtstag, aktiv; heute 2 "
         "Geburtstage): ok",
     0600, goodServerSql.c_str()},
    {"NoSettingsFile", BrokenInstallation::none, "",
     [](const std::string& f) { fs::remove(f + "/wiegenfestbote.ini"); },
     "Einstellungen „@DIR@/wiegenfestbote.ini“: Die Einstellungsdatei „@DIR@/wiegenfestbote.ini“ "
     "fehlt: Ohne sie sind alle Einträge leer"},
    {"TemplateMissing", BrokenInstallation::none, "",
     [](const std::string& f) { fs::remove(f + "/vorlage.txt"); },
     "Vorlage „@DIR@/vorlage.txt“: Die Vorlage „@DIR@/vorlage.txt“ kann nicht gelesen werden: "
     "Datei oder Verzeichnis nicht gefunden"},
    {"DatabaseWithoutTable", BrokenInstallation::none, "",
     [](const std::string& f) { copyData(f, "ohne_tabelle.mdb"); },
     "Datenbank „@DIR@/belegschaft.mdb“: In der Datenbank „@DIR@/belegschaft.mdb“ fehlt die "
     "Tabelle „u_fahrer“"},
    {"DatabaseServerWithoutTable", BrokenInstallation::none, "", nullptr,
     "Datenbankserver: In der Datenbank (" + serverLabel + ") fehlt die Tabelle „u_fahrer“", 0600,
     serverWithoutTableSql.c_str()},
    {"ColumnOfWrongKind", BrokenInstallation::none, "",
     [](const std::string& f) { copyData(f, "telefon_zahl.mdb"); },
     "Datenbank „@DIR@/belegschaft.mdb“: Die Spalte „Telefon“ der Tabelle „u_fahrer“ in "
     "„@DIR@/belegschaft.mdb“ hat den Typ Zahl (Long Integer), erwartet ist Text"},
    {"MailerNotExecutable", BrokenInstallation::none, "",
     [](const std::string& f) { fs::permissions(f + "/wiegenfestbote-mailer", fs::perms(0644)); },
     "Mailer „@DIR@/wiegenfestbote-mailer“: Der Mailer „@DIR@/wiegenfestbote-mailer“ kann nicht "
     "gestartet werden: Zugriff verweigert"},
    {"SmtpServerClosed", BrokenInstallation::closedPort,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", nullptr,
     "Mailserver „smtp://127.0.0.1:@PORT@“: Der Mailserver „smtp://127.0.0.1:@PORT@“ ist nicht zu "
     "erreichen: Der Server nimmt keine Verbindung an (libcurl: "},
    {"SmtpServerSilent", BrokenInstallation::silent,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nTimeout=1\n", nullptr,
     "Mailserver „smtp://127.0.0.1:@PORT@“: Der Mailserver „smtp://127.0.0.1:@PORT@“ ist nicht zu "
     "erreichen: Der Server hat nicht binnen 1 Sekunden geantwortet (Eintrag Timeout); "
     "ausgeblieben ist sein Gruß"},
    {"LoginRefused", BrokenInstallation::startTlsLogin,
     "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=Falsches-Kennwort\n", nullptr,
     "Mailserver „smtp://127.0.0.1:@PORT@“ (Anmeldung als „bote“): Der Mailserver "
     "„smtp://127.0.0.1:@PORT@“ ist nicht zu erreichen: Der Server hat die Anmeldung abgelehnt "
     "(Einträge User und Pass) (Antwort des Servers: „535 5.7.8 Authentication credentials "
     "invalid“; libcurl: "},
    // NOOP passes before STARTTLS, but no login was offered: a send would be refused.
    {"LoginOnlyAfterStartTls", BrokenInstallation::startTlsLogin,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nUser=bote\nPass=" + goodPassword + "\n", nullptr,
     "Mailserver „smtp://127.0.0.1:@PORT@“ (Anmeldung als „bote“): Der Mailserver "
     "„smtp://127.0.0.1:@PORT@“ ist nicht zu erreichen: Der Server bietet keine Anmeldung an "
     "(Eintrag User); viele Server bieten sie erst nach STARTTLS an, und „StartTLS=no“ ist "
     "gesetzt"},
    {"StartTlsMissing", BrokenInstallation::plain, "Server=smtp://127.0.0.1:@PORT@\n", nullptr,
     "Mailserver „smtp://127.0.0.1:@PORT@“: Der Mailserver „smtp://127.0.0.1:@PORT@“ ist nicht zu "
     "erreichen: Der Server bietet keine Verschlüsselung (STARTTLS) an, und unverschlüsselt wird "
     "nicht gesendet (Antwort des Servers: „250 HELP“; libcurl: "},
    // The server is asked about the sender and each recipient as a send would name them, and
    // its own reply is shown; nothing is sent.
    {"SenderRefused",
     BrokenInstallation::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     nullptr,
     "Absender „noreply@example.com“ beim Mailserver: Der Server hat den Absender abgelehnt: "
     "„noreply@example.com“ (Antwort des Servers: „553 5.7.1 <noreply@example.com>: Sender "
     "address rejected: not owned by user bote“)",
     0600,
     nullptr,
     {"--reply", "mail",
      "553 5.7.1 <noreply@example.com>: Sender address rejected: not owned by user bote"}},
    {"RecipientRefused", BrokenInstallation::refusing,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", nullptr,
     "Empfänger „chef@example.com“ beim Mailserver: Der Server hat einen Empfänger abgelehnt: "
     "„chef@example.com“ (Antwort des Servers: „550 5.1.1 <chef@example.com>: Recipient "
     "address rejected“)"},
    // A relay that refuses a greeting name without a dot does so at RCPT, as Postfix does.
    {"GreetingRefused",
     BrokenInstallation::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nHelo=wfb-rechner\n",
     nullptr,
     "Empfänger „chef@example.com“ beim Mailserver: Der Server lehnt den Namen ab, mit dem sich "
     "der Mailer meldet (EHLO „wfb-rechner“); er verlangt meist den vollen Namen des Rechners, "
     "und der gehört in den Eintrag „Helo“ (Antwort des Servers: „504 5.5.2 <wfb-rechner>: Helo "
     "command rejected: need fully-qualified hostname“)",
     0600,
     nullptr,
     {"--need-fqdn-helo"}},
    {"GoodGreetingByDefault",
     BrokenInstallation::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     nullptr,
     "Empfänger „chef@example.com“ beim Mailserver: ok",
     0600,
     nullptr,
     {"--need-fqdn-helo"}},
    // The template's size is the file's: 14 bytes of Windows-1252, 16 once decoded.
    {"GoodTemplateInWindows1252", BrokenInstallation::none, "Server=\n",
     [](const std::string& f) { writeFile(f + "/vorlage.txt", "Gr\xFC\xDF Gott,\r\n\r\n"); },
     "Vorlage „@DIR@/vorlage.txt“ (14 Bytes): ok"},
    {"PasswordFileReadableByOthers", BrokenInstallation::startTlsLogin, loginSettings, nullptr,
     "Kennwort in „@DIR@/wiegenfestbote-mailer.ini“: Das Kennwort (Eintrag „Pass“ im Abschnitt "
     "[SMTP]) wird nicht verwendet: Die Einstellungsdatei „@DIR@/wiegenfestbote-mailer.ini“ ist "
     "von allen lesbar (Rechte 0644). Nur ihr Besitzer und ihre Gruppe dürfen sie lesen, nur ihr "
     "Besitzer schreiben: chmod 640 „@DIR@/wiegenfestbote-mailer.ini“",
     0644},
};

// Lets GoogleTest show a case by its name instead of dumping the struct's bytes.
void PrintTo(const BrokenInstallation& c, std::ostream* out) {
    *out << c.name;
}

// Replaces every occurrence of what. The search resumes after the inserted text, so a replacement
// that contains what is not replaced again. Example: "@PORT@:@PORT@" with "25" finds index 0 and
// gives "25:@PORT@", then resumes at 2, finds 3 and gives "25:25".
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Each case gets its own TempDir. The folder inside it has a blank in its name, so every path
// written to the settings and matched in the output contains one.
class InstallationCheck : public ::testing::TestWithParam<BrokenInstallation> {
protected:
    TempDir dir;
    const std::string folder = dir / "Wiegen festbote";
};

TEST_P(InstallationCheck, SaysWhatIsWrongInOneLine) {
    const BrokenInstallation& c = GetParam();
    // Builds the good installation first: both programs copied into the folder, a template, the
    // employee data and the main settings.
    fs::create_directories(folder);
    fs::copy_file(WFB_PROGRAM, folder + "/wiegenfestbote");
    fs::copy_file(WFB_MAILER_PROGRAM, folder + "/wiegenfestbote-mailer");
    writeFile(folder + "/vorlage.txt", "Guten Morgen,\r\n\r\n");
    // By default, [DB] Main names the Access file copied below.
    std::string database = "Main=" + folder + "/belegschaft.mdb\r\n";
    // For a database-server case, sqlite3 runs the case's SQL into personal.db. [DB] then gets an
    // ODBC connection string to that file, an empty Main and the database password instead.
    if (c.serverSql != nullptr) {
        const std::string file = folder + "/personal.db";
        const ProcessResult made = runProcess({"/usr/bin/sqlite3", file, c.serverSql}, dir);
        ASSERT_EQ(made.status, 0) << made.err;
        database = std::string("ODBC=Driver=") + WFB_SQLITEODBC + ";Database=" + file +
                   "\r\nMain=\r\nPass=" + databasePassword + "\r\n";
    } else {
        copyData(folder, "belegschaft.mdb");
    }
    // The main settings use CR LF line ends and point the template and mailer entries into the
    // folder. The recipient is the one the refusing server is told to refuse.
    writeFile(folder + "/wiegenfestbote.ini",
              "[DB]\r\n" + database + "[Option]\r\ntext=" + folder + "/vorlage.txt\r\nMailer=" +
                  folder + "/wiegenfestbote-mailer\r\nRCPT=chef@example.com\r\n");

    // Each of these stays empty unless the case's server kind needs it, and each lives until the
    // test ends, so the server keeps running while the program checks it.
    std::optional<Certificate> certificate;
    std::optional<SmtpServer> server;
    std::optional<DeadPort> deadPort;
    int port = 0;
    switch (c.server) {
    case BrokenInstallation::none:
        break;
    case BrokenInstallation::closedPort:
        // Only the flag passed to DeadPort tells the closed-port case from the silent one.
        deadPort.emplace(false);
        port = deadPort->port();
        break;
    case BrokenInstallation::silent:
        deadPort.emplace(true);
        port = deadPort->port();
        break;
    case BrokenInstallation::plain:
        server.emplace(dir);
        port = server->port();
        break;
    case BrokenInstallation::refusing:
        server.emplace(dir, std::vector<std::string>{"--refuse", "chef@example.com"});
        port = server->port();
        break;
    case BrokenInstallation::raw:
        server.emplace(dir, c.rawOptions, "rawserver.py");
        port = server->port();
        break;
    case BrokenInstallation::startTlsLogin:
        // The server gets the certificate and key for STARTTLS and accepts user bote with the good
        // password only; the same certificate file fills @CA@ below.
        certificate = makeCertificate(dir, "server");
        server.emplace(dir,
                       std::vector<std::string>{"--starttls", certificate->cert, certificate->key,
                                                "--auth", "bote", goodPassword});
        port = server->port();
        break;
    }
    const std::string mailerSettings = folder + "/wiegenfestbote-mailer.ini";
    // @PORT@ becomes 0 when no server was started, and @CA@ becomes empty without a certificate.
    std::string smtp = replaced(c.mailerSettings, "@PORT@", std::to_string(port));
    smtp = replaced(smtp, "@CA@", certificate ? certificate->cert : "");
    writeFile(mailerSettings, "[SMTP]\n" + smtp);
    // chmod after writing sets the exact mode whatever umask the file was created under, so the
    // 0644 case really is readable by all.
    ASSERT_EQ(::chmod(mailerSettings.c_str(), c.mailerSettingsMode), 0);
    // Breaking comes last, after the server has started, so it acts on a complete installation.
    if (c.breakIt) {
        c.breakIt(folder);
    }

    // A display does not matter: /pruefen never opens a window. Today is 11 December 2026 for
    // the program only (libfaketime, which comes before the sanitizer runtime of a sanitized
    // build).
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The old value is copied into a string before setenv can change what the getenv pointer
    // refers to.
    const std::string asanOptions = asan != nullptr ? asan : "";
    ::setenv("DISPLAY", ":4711", 1);
    ::setenv("LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", 1);
    ::setenv("FAKETIME", "@2026-12-11 07:30:00", 1);
    ::setenv("FAKETIME_ONLY_CMDS", "wiegenfestbote", 1);
    ::setenv("ASAN_OPTIONS", (asanOptions + ":verify_asan_link_order=0").c_str(), 1);
    const ProcessResult result = runProcess({folder + "/wiegenfestbote", "/pruefen"}, dir);
    ::unsetenv("DISPLAY");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("FAKETIME");
    ::unsetenv("FAKETIME_ONLY_CMDS");
    // The environment is process-wide, so every variable set above is removed again and
    // ASAN_OPTIONS is put back as it was, which keeps later tests unaffected.
    if (asan != nullptr) {
        ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }

    // Splits stdout at LF. Lines are then compared by their ends and starts, so a stray CR left at
    // a line end would make ends_with fail.
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    // Every check: the settings, template, database, recipient, list file and mailer; the
    // mailer's own (its settings and their values, outbox, server) once it can be started.
    const bool good = c.line.empty() || c.line.ends_with(": ok");
    // A good run must print at least 10 lines and a broken one at least 6, and neither may write
    // anything to stderr.
    EXPECT_GE(lines.size(), good ? 10u : 6u) << result.out;
    EXPECT_EQ(result.err, "");
    // A good installation must exit 0 with every line ending in ": ok"; any broken one must exit
    // 1, whatever else it prints.
    if (good) {
        EXPECT_EQ(result.status, 0) << result.out;
        for (const auto& line : lines) {
            EXPECT_TRUE(line.ends_with(": ok")) << line;
        }
    } else {
        EXPECT_EQ(result.status, 1) << result.out;
    }
    // The expected line only has to begin some output line, so its tail, such as libcurl's own
    // message, is left unchecked.
    if (!c.line.empty()) {
        const std::string expected =
            replaced(replaced(c.line, "@DIR@", folder), "@PORT@", std::to_string(port));
        bool found = false;
        for (const auto& line : lines) {
            found = found || line.starts_with(expected);
        }
        EXPECT_TRUE(found) << "expected: " << expected << "\n" << result.out;
    }
    // The wrong login password, the good one and the database password must never appear in the
    // output, even when the login fails or the connection string is printed.
    EXPECT_EQ(result.out.find("Falsches-Kennwort"), std::string::npos) << "the password is shown";
    EXPECT_EQ(result.out.find(goodPassword), std::string::npos) << "the password is shown";
    EXPECT_EQ(result.out.find(databasePassword), std::string::npos) << "the password is shown";
    // Nothing sent, nothing written.
    if (server) {
        EXPECT_TRUE(server->received().empty()) << server->log();
        EXPECT_EQ(server->transcript().find("DATA"), std::string::npos) << server->transcript();
    }
    // Neither the list file nor the mailer's outbox may be created in the folder.
    EXPECT_FALSE(fs::exists(folder + "/wiegenfestbote.txt"));
    EXPECT_FALSE(fs::exists(folder + "/outbox"));
}

// Each instance is named after its case, so a failure shows which installation broke.
INSTANTIATE_TEST_SUITE_P(Installations, InstallationCheck, ::testing::ValuesIn(broken),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace wfb::test
