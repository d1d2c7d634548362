// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/inifile.h"
#include "system/failure.h"
#include "system/secrets.h"

#include <gtest/gtest.h>

namespace wfb {
namespace {

TEST(Secrets, UserInformationOfAnythingLikeAUrlIsBlottedOut) {
    const std::pair<const char*, const char*> cases[] = {
        // URLs and their typos: only what follows the '@' stays.
        {"„smtp://bote:Kennwort@mail.example.com:587“", "„smtp://***@mail.example.com:587“"},
        {"„smtps://bote@mail.example.com“", "„smtps://***@mail.example.com“"},
        {"(„smtp:/bote:Kennwort@host“)", "(„smtp:/***@host“)"},
        {"„bote:Kennwort@localhost:25“", "„***@localhost:25“"},
        {"„smtp:bote:Kennwort@host“", "„***@host“"},
        {"„SMTP//bote:Kennwort@host“", "„***@host“"},
        {"„//bote:Kennwort@host/pfad“", "„//***@host/pfad“"},
        {"Server=http://user:pw@example.com/x y", "Server=http://***@example.com/x y"},
        {"„smtp://bote:Kenn@wort@host“", "„smtp://***@host“"},
        {"„/opt/wfb/smb://bote:Kennwort@nas/post/1.eml“", "„/opt/wfb/smb://***@nas/post/1.eml“"},
        {"a „http://x:y@h“ und „ftp://u:v@g“", "a „http://***@h“ und „ftp://***@g“"},
        // Mail addresses, the mailer's arguments and paths stay as they are.
        {"Die Nachricht an „chef@example.com, b@example.com“", nullptr},
        {"Argument „/to:chef@example.com“", nullptr},
        {"<noreply@example.com>: Recipient address rejected", nullptr},
        {"„/srv/daten/bote@firma/liste.txt“", nullptr},
        {"ohne At-Zeichen: smtp://mail.example.com:587", nullptr},
        {"@", nullptr},
        {"„smtp://@host“", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(redacted(text), expected ? expected : text) << text;
    }
}

TEST(Secrets, PasswordsOfSettingsFilesAreInNoFailure) {
    // The main program's database password and the mailer's, in any section, quoted or not.
    IniFile::fromText("[DB]\nMain=/srv/personal.mdb\npass = \"Sesam-0815 öffne\"\n");
    IniFile::fromText("[SMTP]\nServer=\nPASS=Abc\n[Other]\nKennwort=Nicht-Geheim\n");
    const Failure failure(
        "Die Datenbank „/srv/Sesam-0815 öffne/Abc.mdb“ fehlt: Sesam-0815 öffneAbc");
    EXPECT_STREQ(failure.what(), "Die Datenbank „/srv/***/***.mdb“ fehlt: ******");
    EXPECT_EQ(redacted("Nicht-Geheim"), "Nicht-Geheim");
    // What is not a Failure is blotted out where it is reported.
    const auto report =
        reportOf(std::make_exception_ptr(std::runtime_error("bad: Sesam-0815 öffne")));
    EXPECT_EQ(report.message, "bad: ***");
}

} // namespace
} // namespace wfb
