// wiegenfestbote /pruefen and wiegenfestbote-mailer /pruefen on installations each broken in one
// way: the line each must print, exit status 1; the good installation prints only "ok"s. The
// real programs, copied into a folder of their own; the SMTP cases against aiosmtpd on loopback.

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

struct BrokenInstallation {
    const char* name;
    enum { none, closedPort, silent, plain, startTlsLogin } server;
    std::string mailerSettings;                      // [SMTP]; @PORT@, @CA@ filled in
    std::function<void(const std::string&)> breakIt; // given the folder
    std::string line;                                // @DIR@: the folder
    ::mode_t mailerSettingsMode = 0600;
};

const std::string loginSettings =
    "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=" + goodPassword + "\n";

void copyData(const std::string& folder, const std::string& name) {
    fs::copy_file(std::string(WFB_TEST_DATA) + "/" + name, folder + "/belegschaft.mdb",
                  fs::copy_options::overwrite_existing);
}

const BrokenInstallation broken[] = {
    {"Good", BrokenInstallation::startTlsLogin, loginSettings, nullptr, ""},
    {"GoodWithoutServer", BrokenInstallation::none, "Server=\n", nullptr, ""},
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
     "ausgeblieben ist sein Gruß (libcurl: "},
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
    {"PasswordFileReadableByOthers", BrokenInstallation::startTlsLogin, loginSettings, nullptr,
     "Kennwort in „@DIR@/wiegenfestbote-mailer.ini“: Das Kennwort (Eintrag „Pass“ im Abschnitt "
     "[SMTP]) wird nicht verwendet: Die Einstellungsdatei „@DIR@/wiegenfestbote-mailer.ini“ ist "
     "von allen lesbar (Rechte 0644). Nur ihr Besitzer und ihre Gruppe dürfen sie lesen, nur ihr "
     "Besitzer schreiben: chmod 640 „@DIR@/wiegenfestbote-mailer.ini“",
     0644},
};

void PrintTo(const BrokenInstallation& c, std::ostream* out) {
    *out << c.name;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

class InstallationCheck : public ::testing::TestWithParam<BrokenInstallation> {
protected:
    TempDir dir;
    const std::string folder = dir / "Wiegen festbote";
};

TEST_P(InstallationCheck, SaysWhatIsWrongInOneLine) {
    const BrokenInstallation& c = GetParam();
    fs::create_directories(folder);
    fs::copy_file(WFB_PROGRAM, folder + "/wiegenfestbote");
    fs::copy_file(WFB_MAILER_PROGRAM, folder + "/wiegenfestbote-mailer");
    writeFile(folder + "/vorlage.txt", "Guten Morgen,\r\n\r\n");
    copyData(folder, "belegschaft.mdb");
    writeFile(folder + "/wiegenfestbote.ini",
              "[DB]\r\nMain=" + folder + "/belegschaft.mdb\r\n[Option]\r\ntext=" + folder +
                  "/vorlage.txt\r\nMailer=" + folder +
                  "/wiegenfestbote-mailer\r\nRCPT=chef@example.com\r\n");

    std::optional<Certificate> certificate;
    std::optional<SmtpServer> server;
    std::optional<DeadPort> deadPort;
    int port = 0;
    switch (c.server) {
    case BrokenInstallation::none:
        break;
    case BrokenInstallation::closedPort:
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
    case BrokenInstallation::startTlsLogin:
        certificate = makeCertificate(dir, "server");
        server.emplace(dir,
                       std::vector<std::string>{"--starttls", certificate->cert, certificate->key,
                                                "--auth", "bote", goodPassword});
        port = server->port();
        break;
    }
    const std::string mailerSettings = folder + "/wiegenfestbote-mailer.ini";
    std::string smtp = replaced(c.mailerSettings, "@PORT@", std::to_string(port));
    smtp = replaced(smtp, "@CA@", certificate ? certificate->cert : "");
    writeFile(mailerSettings, "[SMTP]\n" + smtp);
    ASSERT_EQ(::chmod(mailerSettings.c_str(), c.mailerSettingsMode), 0);
    if (c.breakIt) {
        c.breakIt(folder);
    }

    // A display does not matter: /pruefen never opens a window.
    ::setenv("DISPLAY", ":4711", 1);
    const ProcessResult result = runProcess({folder + "/wiegenfestbote", "/pruefen"}, dir);
    ::unsetenv("DISPLAY");

    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    // Every check: the settings, template, database, recipient, list file and mailer; the
    // mailer's own (its settings and their values, outbox, server) once it can be started.
    EXPECT_GE(lines.size(), c.line.empty() ? 10u : 6u) << result.out;
    EXPECT_EQ(result.err, "");
    if (c.line.empty()) {
        EXPECT_EQ(result.status, 0) << result.out;
        for (const auto& line : lines) {
            EXPECT_TRUE(line.ends_with(": ok")) << line;
        }
    } else {
        EXPECT_EQ(result.status, 1) << result.out;
        const std::string expected =
            replaced(replaced(c.line, "@DIR@", folder), "@PORT@", std::to_string(port));
        bool found = false;
        for (const auto& line : lines) {
            found = found || line.starts_with(expected);
        }
        EXPECT_TRUE(found) << "expected: " << expected << "\n" << result.out;
    }
    EXPECT_EQ(result.out.find("Falsches-Kennwort"), std::string::npos) << "the password is shown";
    EXPECT_EQ(result.out.find(goodPassword), std::string::npos) << "the password is shown";
    // Nothing sent, nothing written.
    if (server) {
        EXPECT_TRUE(server->received().empty()) << server->log();
    }
    EXPECT_FALSE(fs::exists(folder + "/wiegenfestbote.txt"));
    EXPECT_FALSE(fs::exists(folder + "/outbox"));
}

INSTANTIATE_TEST_SUITE_P(Installations, InstallationCheck, ::testing::ValuesIn(broken),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace wfb::test
