// SPDX-License-Identifier: GPL-3.0-or-later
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
    EXPECT_EQ(s.helo, "");
    EXPECT_EQ(finalReplySeconds(s), 600);
    EXPECT_EQ(finalReplySeconds(readSmtpSettings(IniFile::fromText("[SMTP]\nTimeout=900\n"))), 900);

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
        {"Helo=rechner eins", "„Helo“ im Abschnitt [SMTP] von „" + ini + "“ ist kein Rechnername"},
        {"Helo=rechner_1.example", "ist kein Rechnername"},
        {"Helo=-rechner.example", "ist kein Rechnername"},
        {"Helo=rechner..example", "ist kein Rechnername"},
        {"Helo=[192.0.2.1", "ist kein Rechnername"},
        {"Helo=bote.example\nServer=smtp://mail.example.com/andere.example",
         "„Server“ im Abschnitt [SMTP] von „" + ini + "“ nennt nach dem Rechner einen Pfad"},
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

// The greeting name: Helo as set; otherwise one with a dot, the machine's fully qualified name or
// the sender's domain, so that a relay that wants one takes it.
TEST(MailerSmtpSettings, GreetsWithHeloOrAFullyQualifiedName) {
    const std::pair<const char*, const char*> named[] = {
        {"Helo=bote.firma.example", "bote.firma.example"},
        {"Helo=rechner", "rechner"},
        {"Helo=[192.0.2.1]", "[192.0.2.1]"},
        {"Helo=[IPv6:2001:db8::1]", "[IPv6:2001:db8::1]"},
    };
    for (const auto& [entry, name] : named) {
        const auto smtp = readSmtpSettings(IniFile::fromText(std::string("[SMTP]\n") + entry));
        EXPECT_EQ(greetingName(smtp, "noreply@example.com"), name) << entry;
    }
    const std::string byDefault = greetingName({}, "noreply@firma.example");
    EXPECT_NE(byDefault.find('.'), std::string::npos) << byDefault;
}

} // namespace
} // namespace wfb::mailer
