#include "mailer/smtp.h"
#include "settings/inifile.h"
#include "support/tempdir.h"
#include "system/failure.h"

#include <gtest/gtest.h>

namespace wfb::mailer {
namespace {

TEST(MailerSmtpSettings, DefaultsAndValues) {
    const auto defaults = readSmtpSettings(IniFile::fromText(""));
    EXPECT_EQ(defaults.server, "");
    EXPECT_TRUE(defaults.startTls);
    EXPECT_EQ(defaults.timeout, 60);
    EXPECT_EQ(defaults.user, "");
    EXPECT_EQ(defaults.caFile, "");

    const auto s = readSmtpSettings(IniFile::fromText("[SMTP]\n"
                                                      "Server=smtp://mail.example.com:587\n"
                                                      "User=bote\n"
                                                      "Pass=\"Geheim 4711\"\n"
                                                      "StartTLS=no\n"
                                                      "CAFile=/etc/wfb/ca.pem\n"
                                                      "Timeout=15\n"));
    EXPECT_EQ(s.server, "smtp://mail.example.com:587");
    EXPECT_EQ(s.user, "bote");
    EXPECT_EQ(s.password, "Geheim 4711");
    EXPECT_FALSE(s.startTls);
    EXPECT_EQ(s.caFile, "/etc/wfb/ca.pem");
    EXPECT_EQ(s.timeout, 15);

    const std::pair<const char*, bool> switches[] = {
        {"yes", true}, {"Ja", true},    {"1", true},  {"TRUE", true},   {"on", true},
        {"no", false}, {"nein", false}, {"0", false}, {"False", false}, {"off", false},
    };
    for (const auto& [value, expected] : switches) {
        EXPECT_EQ(
            readSmtpSettings(IniFile::fromText(std::string("[SMTP]\nStartTLS=") + value)).startTls,
            expected)
            << value;
    }
    for (const char* server : {"smtps://mail.example.com:465", "SMTP://mail.example.com",
                               "smtp://[::1]:25", "smtp://mail.example.com:587/bote.example.com"}) {
        EXPECT_EQ(
            readSmtpSettings(IniFile::fromText(std::string("[SMTP]\nServer=") + server)).server,
            server);
    }
}

TEST(MailerSmtpSettings, RefusesValuesThatMakeNoSense) {
    const test::TempDir dir;
    const std::string ini = dir / "m.ini";
    const std::pair<const char*, std::string> cases[] = {
        {"Server=mail.example.com:587", "„Server“ im Abschnitt [SMTP] von „" + ini +
                                            "“ ist keine SMTP-Adresse („mail.example.com:587“)"},
        {"Server=http://mail.example.com", "ist keine SMTP-Adresse"},
        {"Server=smtp://", "nennt keinen Rechner"},
        {"Server=smtp:///pfad", "nennt keinen Rechner"},
        {"Server=smtp://bote:Geheim4711@mail.example.com", "„User“ und „Pass“"},
        {"StartTLS=jein", "„StartTLS“ im Abschnitt [SMTP] von „" + ini + "“ ist weder"},
        {"Timeout=0", "„Timeout“ im Abschnitt [SMTP] von „" + ini + "“ ist keine Anzahl Sekunden"},
        {"Timeout=-5", "„Timeout“"},
        {"Timeout=10s", "„Timeout“"},
        {"Timeout=100000", "„Timeout“"},
        {"Timeout=99999999999999999999", "„Timeout“"},
    };
    for (const auto& [entry, message] : cases) {
        test::writeFile(ini, std::string("[SMTP]\n") + entry + "\n");
        try {
            readSmtpSettings(IniFile(ini));
            ADD_FAILURE() << entry << ": taken";
        } catch (const Failure& failure) {
            const std::string what = failure.what();
            EXPECT_NE(what.find(message), std::string::npos) << entry << ": " << what;
            EXPECT_EQ(what.find("Geheim4711"), std::string::npos) << "the password is shown";
        }
    }
}

} // namespace
} // namespace wfb::mailer
