// SPDX-License-Identifier: GPL-3.0-or-later
// The mailer as the main program starts it: the real program, copied into a folder of its own
// with its own settings, sending to an aiosmtpd server on loopback. What arrives is read by
// Python's email package, as a mail program would read it.

#include "smtptest.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace wfb::test {
namespace {

// The list text as the main program writes it: Windows-1252, CR LF.
std::string longLine(const std::string& word) {
    std::string line = "Eine lange Zeile:";
    for (int i = 0; i < 24; ++i) {
        line += " " + word;
    }
    return line + "\r\n";
}

const std::string listText = "Guten Morgen,\r\n"
                             "\r\n"
                             "heute haben Geburtstag \x96 herzlichen Gl\xFC"
                             "ckwunsch!\r\n"
                             "\r\n"
                             "M\xFC"
                             "ller, J\xFC"
                             "rgen (0711 / 47 11): 50 Jahre\r\n"
                             "\r\n"
                             "\xC4"
                             "rger, \xD6"
                             "zlem (089 1234): 33 Jahre\r\n"
                             "\r\n"
                             ".\r\n"
                             "..\r\n"
                             "From the desk of HR \r\n"
                             "Tab am Ende\t\r\n"
                             "Preis: 5 \x80 = 5 Euro\r\n" +
                             longLine("\xE4\xF6\xFC\xDF");

// The same text as it must arrive: UTF-8, CR LF.
const std::string listTextUtf8 = "Guten Morgen,\r\n"
                                 "\r\n"
                                 "heute haben Geburtstag – herzlichen Glückwunsch!\r\n"
                                 "\r\n"
                                 "Müller, Jürgen (0711 / 47 11): 50 Jahre\r\n"
                                 "\r\n"
                                 "Ärger, Özlem (089 1234): 33 Jahre\r\n"
                                 "\r\n"
                                 ".\r\n"
                                 "..\r\n"
                                 "From the desk of HR \r\n"
                                 "Tab am Ende\t\r\n"
                                 "Preis: 5 € = 5 Euro\r\n" +
                                 longLine("äöüß");

const std::string headerOrder =
    "From,To,Subject,Date,Message-ID,Auto-Submitted,MIME-Version,Content-Type,"
    "Content-Transfer-Encoding";

std::string withPort(std::string text, int port) {
    for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
        text.replace(at, 6, std::to_string(port));
    }
    return text;
}

// What the header fields of an arrived message must say.
struct Expected {
    std::string subject = "Geburtstage des Tages";
    std::string fromName = "noreply@example.com";
    std::string fromAddress = "noreply@example.com";
    std::vector<std::string> to = {"geburtstage@example.com"};
    std::string body = listTextUtf8;
};

class MailerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(programDir);
        std::filesystem::copy_file(WFB_MAILER_PROGRAM, program);
        writeFile(listFile, listText);
    }

    // The mailer's settings, readable by the owner alone unless told otherwise.
    void settings(const std::string& text, ::mode_t mode = 0600) const {
        const std::string path = programDir + "/wiegenfestbote-mailer.ini";
        writeFile(path, text);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    // The six arguments as the main program passes them.
    std::vector<std::string> asMainProgram(const std::string& recipient = "geburtstage@example.com",
                                           bool now = true) const {
        std::vector<std::string> arguments = {"/s:Geburtstage des Tages", "/b:" + listFile,
                                              "/e:noreply@example.com", "/n:noreply@example.com",
                                              "/to:" + recipient};
        if (now) {
            arguments.push_back("/sofort");
        }
        return arguments;
    }

    ProcessResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), program);
        return runProcess(arguments, dir);
    }

    // The message file is well formed, and Python reads from it what was sent.
    void expectIntact(const std::string& path, const Expected& expected = {}) const {
        SCOPED_TRACE(path);
        const std::string raw = readFile(path);
        const auto headerEnd = raw.find("\r\n\r\n");
        ASSERT_NE(headerEnd, std::string::npos);
        for (std::size_t pos = 0, end; pos < raw.size(); pos = end + 2) {
            end = raw.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos) << "the message ends without CR LF";
            const auto line = std::string_view(raw).substr(pos, end - pos);
            EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a bare CR or LF";
            EXPECT_LE(line.size(), pos < headerEnd ? 78u : 76u) << line;
        }

        const ParsedMail mail = parseMail(path, dir);
        SCOPED_TRACE(mail.report);
        EXPECT_EQ(mail["defects"], "");
        EXPECT_EQ(mail["headers"], headerOrder);
        EXPECT_EQ(mail["subject"], expected.subject);
        EXPECT_EQ(mail["from-name"], expected.fromName);
        EXPECT_EQ(mail["from-address"], expected.fromAddress);
        const auto to = mail.fields.find("to-address");
        ASSERT_NE(to, mail.fields.end());
        EXPECT_EQ(to->second, expected.to);
        EXPECT_NE(mail["date"], "invalid");
        const std::string domain = expected.fromAddress.substr(expected.fromAddress.find('@'));
        EXPECT_TRUE(mail["message-id"].starts_with('<') &&
                    mail["message-id"].ends_with(domain + ">"));
        EXPECT_EQ(mail["auto-submitted"], "auto-generated");
        EXPECT_EQ(mail["mime-version"], "1.0");
        EXPECT_EQ(mail["content-type"], "text/plain");
        EXPECT_EQ(mail["charset"], "utf-8");
        EXPECT_EQ(mail["transfer-encoding"], "quoted-printable");
        EXPECT_EQ(mail.body, expected.body);
    }

    // Exactly one message arrived, from the sender to the recipients, and it is intact.
    void expectDelivered(const SmtpServer& server, const Expected& expected = {}) const {
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1u) << server.log();
        EXPECT_EQ(received[0].mailFrom, expected.fromAddress);
        EXPECT_EQ(received[0].rcptTo, expected.to);
        expectIntact(received[0].path, expected);
        EXPECT_TRUE(messageFiles(outbox()).empty()) << "a sent message stays in the outbox";
        EXPECT_TRUE(messageFiles(failed()).empty());
    }

    std::string outbox() const { return programDir + "/outbox"; }
    std::string failed() const { return outbox() + "/fehlgeschlagen"; }
    std::string queue() const { return outbox() + "/warteschlange"; }
    std::string sent() const { return outbox() + "/gesendet"; }

    const TempDir dir;
    // A folder with a blank, as "/b:" passes it without quotes.
    const std::string programDir = dir / "Wiegen festbote";
    const std::string program = programDir + "/wiegenfestbote-mailer";
    const std::string listFile = programDir + "/wiegenfestbote.txt";
};

// Nothing but one line of our own on stderr: a sanitizer's report would be more.
void expectOneMessageLine(const ProcessResult& result, const std::string& part) {
    EXPECT_TRUE(result.err.starts_with("wiegenfestbote-mailer: ")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
}

TEST_F(MailerEndToEnd, SendsTheListAsTheMainProgramHandsItOver) {
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    const auto result = run(asMainProgram());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expectDelivered(server);
    EXPECT_NE(result.out.find("Gesendet an geburtstage@example.com"), std::string::npos)
        << result.out;
}

// A list with names Windows-1252 cannot hold is written as UTF-8 behind its byte-order mark:
// the mail carries every name intact, and the mark is no part of it.
TEST_F(MailerEndToEnd, SendsAUtf8ListWithEveryNameIntact) {
    const std::string names = "Đoković (0221 55555): 25 Jahre\r\n\r\n"
                              "Łucja Wiśniewski (0171 2345678): 60 Jahre\r\n\r\n"
                              "Gülşen Yılmaz (089 123456): 46 Jahre\r\n\r\n"
                              "Игорь Зуев (030 998877): 35 Jahre\r\n\r\n"
                              "Hương Nguyễn (0351 778899): 27 Jahre\r\n";
    writeFile(listFile, "\xEF\xBB\xBF" + listTextUtf8 + names);
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    const auto result = run(asMainProgram());
    EXPECT_EQ(result.status, 0) << result.err;
    Expected expected;
    expected.body = listTextUtf8 + names;
    expectDelivered(server, expected);
}

TEST_F(MailerEndToEnd, DecodesSubjectNameAndSeveralRecipients) {
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    // Windows-1252 bytes, as the main program's settings hold them; another order.
    const auto result = run({"/sofort", "/to:geburtstage@example.com; chefin@example.com",
                             "/n:Personalb\xFCro \x96 Gr\xFC\xDF"
                             "e",
                             "/b:" + listFile,
                             "/s:Geburtstage \x96 Gl\xFC"
                             "ckw\xFC"
                             "nsche f\xFCr heute",
                             "/e:bote@firma.example.com"});
    EXPECT_EQ(result.status, 0) << result.err;
    Expected expected;
    expected.subject = "Geburtstage – Glückwünsche für heute";
    expected.fromName = "Personalbüro – Grüße";
    expected.fromAddress = "bote@firma.example.com";
    expected.to = {"geburtstage@example.com", "chefin@example.com"};
    expectDelivered(server, expected);
}

TEST_F(MailerEndToEnd, SendsOverTlsWithAPrivateCaAndLogsIn) {
    // STARTTLS on the submission port, and TLS from the start.
    const std::pair<const char*, const char*> cases[] = {{"--starttls", "smtp"},
                                                         {"--smtps", "smtps"}};
    for (const auto& [mode, scheme] : cases) {
        SCOPED_TRACE(scheme);
        const auto certificate = makeCertificate(dir, "server");
        const SmtpServer server(
            dir, {mode, certificate.cert, certificate.key, "--auth", "bote", "Geheim 4711"});
        settings(withPort("[SMTP]\nServer=" + std::string(scheme) +
                              "://127.0.0.1:@PORT@\nUser=bote\nPass=Geheim 4711\nCAFile=" +
                              certificate.cert + "\n",
                          server.port()));
        const auto result = run(asMainProgram());
        EXPECT_EQ(result.status, 0) << result.err << server.log();
        expectDelivered(server);
    }
}

TEST_F(MailerEndToEnd, WithoutServerTheMessageGoesToTheOutbox) {
    struct Case {
        const char* settings;
        std::string folder;
    };
    const Case cases[] = {
        {nullptr, programDir + "/outbox"}, // no settings file at all: the demo
        {"[SMTP]\nServer=\n", programDir + "/outbox"},
        {"[Outbox]\nDir=Ausgang\n", programDir + "/Ausgang"},
        {"[Outbox]\nDir=@DIR@/post aus\n", dir / "post aus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings");
        std::filesystem::remove(programDir + "/wiegenfestbote-mailer.ini");
        std::filesystem::remove_all(c.folder);
        if (c.settings) {
            std::string text = c.settings;
            if (const auto at = text.find("@DIR@"); at != std::string::npos) {
                text.replace(at, 5, dir.path());
            }
            settings(text);
        }
        // Two runs: two files, neither replacing the other.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto before = messageFiles(c.folder);
            const auto result = run(asMainProgram());
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            auto files = messageFiles(c.folder);
            ASSERT_EQ(files.size(), i + 1);
            std::erase_if(files, [&](const std::string& f) {
                return std::find(before.begin(), before.end(), f) != before.end();
            });
            ASSERT_EQ(files.size(), 1u);
            EXPECT_NE(result.out.find("Kein Mailserver eingestellt"), std::string::npos);
            EXPECT_NE(result.out.find("„" + files[0] + "“"), std::string::npos)
                << result.out << " does not name where the message lies";
            expectIntact(files[0]);
        }
    }
}

TEST_F(MailerEndToEnd, WithoutSofortNothingIsSent) {
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    const auto result = run(asMainProgram("geburtstage@example.com", false));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(server.received().empty());
    const auto files = messageFiles(outbox());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(result.out.find("/sofort"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(files[0]), std::string::npos) << result.out;
    expectIntact(files[0]);
}

TEST_F(MailerEndToEnd, RefusesLineBreaksInHeaderValuesAndSendsNothing) {
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {asMainProgram("geburtstage@example.com\r\nBcc: alle@example.com"), "Der Empfänger"},
        {asMainProgram("geburtstage@example.com\nBcc: alle@example.com"), "Der Empfänger"},
        {asMainProgram("x@example.com, geburtstage@example.com\r"), "Der Empfänger"},
        {{"/s:Hallo\r\nBcc: alle@example.com", "/b:" + listFile, "/e:noreply@example.com",
          "/to:geburtstage@example.com", "/sofort"},
         "Der Betreff"},
        {{"/n:Bote\nBcc: alle@example.com", "/b:" + listFile, "/e:noreply@example.com",
          "/to:geburtstage@example.com", "/sofort"},
         "Der Absendername"},
    };
    for (const auto& [arguments, field] : cases) {
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 1);
        expectOneMessageLine(result, std::string(field) + " „");
        EXPECT_NE(result.err.find("Zeilenumbruch"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(server.received().empty());
    EXPECT_FALSE(std::filesystem::exists(outbox())) << "a refused message is not stored either";
}

TEST_F(MailerEndToEnd, WrongArgumentsStopBeforeAnything) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {{"/b:" + listFile, "/e:noreply@example.com", "/to:a@example.com", "/x"},
         "Unbekanntes Argument „/x“",
         64},
        {{"/b:" + dir / "fehlt.txt", "/e:noreply@example.com", "/to:a@example.com", "/sofort"},
         "Die Nachrichtendatei „" + dir / "fehlt.txt" +
             "“ (Argument /b:) kann nicht gelesen werden: Datei oder Verzeichnis nicht gefunden",
         66},
        {asMainProgram(""), "Kein Empfänger", 64},
        {{"/nachsenden", "/sofort"}, "Das Argument „/nachsenden“ steht allein", 64},
    };
    for (const auto& [arguments, message, status] : cases) {
        const auto result = run(arguments);
        EXPECT_EQ(result.status, status) << message;
        EXPECT_EQ(result.out, "");
        expectOneMessageLine(result, message);
    }
    EXPECT_FALSE(std::filesystem::exists(outbox()));
}

// A server that goes silent at each step of the conversation but the message's end: the mailer
// gives up after Timeout seconds, says what it waited for, and keeps the message. libcurl's own
// limit, which must allow ten minutes for the reply to the message's end, is no bound here.
TEST_F(MailerEndToEnd, EveryWaitForTheServerEndsWithTheTimeout) {
    const std::pair<const char*, std::string> cases[] = {
        {"greeting", "ausgeblieben ist sein Gruß"},
        // After the password: neither it nor its base64 form is named as the last command.
        {"auth", "ausgeblieben ist die Antwort auf „AUTH“ (Antwort des Servers: „334 "
                 "UGFzc3dvcmQ6“"},
        {"ehlo", "ausgeblieben ist die Antwort auf „EHLO“ (Antwort des Servers: „220 localhost "
                 "ESMTP bereit“"},
        {"mail", "ausgeblieben ist die Antwort auf „MAIL“ (Antwort des Servers: „235 2.7.0 "
                 "Authentication successful“"},
        {"rcpt", "ausgeblieben ist die Antwort auf „RCPT“ (Antwort des Servers: „250 2.1.0 Ok“"},
        {"data", "ausgeblieben ist die Antwort auf „DATA“ (Antwort des Servers: „250 2.1.5 Ok“"},
    };
    for (const auto& [phase, said] : cases) {
        SCOPED_TRACE(phase);
        // Each case starts with an empty queue, so that its own message is the one tried.
        std::filesystem::remove_all(outbox());
        const SmtpServer server(dir, {"--silent", phase}, "rawserver.py");
        settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\nTimeout=2\n"
                          "User=bote\nPass=Sesam-0815\n",
                          server.port()));
        const auto start = std::chrono::steady_clock::now();
        auto arguments = asMainProgram();
        arguments.insert(arguments.begin(), program);
        const auto result = runProcess(arguments, dir, std::chrono::seconds(30));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, 75) << result.err;
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(6));
        expectOneMessageLine(
            result,
            "Der Server hat nicht binnen 2 Sekunden geantwortet (Eintrag Timeout); " + said);
        EXPECT_EQ(messageFiles(queue()).size(), 1u);
        for (const char* secret : {"Sesam-0815", "U2VzYW0tMDgxNQ", "U2VZYW0TMDGXNQ"}) {
            EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
        }
    }
}

// A server that takes longer than Timeout to answer the message's end (a content filter at work)
// has the message then: the mailer waits for it, ten minutes at most, and the message arrives
// once, also after a later run that sends what waits. Every other reply is still bounded by
// Timeout (EveryWaitForTheServerEndsWithTheTimeout), and so is the goodbye after the message.
TEST_F(MailerEndToEnd, TheReplyToTheMessagesEndIsAwaitedBeyondTimeout) {
    const SmtpServer server(dir, {"--hold-data", "5"});
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\nTimeout=2\n",
                      server.port()));
    const auto start = std::chrono::steady_clock::now();
    const auto result = run(asMainProgram());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto again = run({"/nachsenden"});
    EXPECT_EQ(again.status, 0) << again.err;
    expectDelivered(server);
}

TEST_F(MailerEndToEnd, ASilentGoodbyeEndsWithTheTimeout) {
    const SmtpServer server(dir, {"--silent-quit"}, "rawserver.py");
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\nTimeout=2\n",
                      server.port()));
    const auto start = std::chrono::steady_clock::now();
    const auto result = run(asMainProgram());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(server.transcript().find("<message>\nQUIT\n"), std::string::npos)
        << server.transcript();
    EXPECT_EQ(messageFiles(sent()).size(), 1u);
}

// The name the mailer greets with: by default one a relay that wants a fully qualified name
// takes (the machine's when it has a dot, else the sender's domain), or the one Helo names. A
// bare name that such a relay refuses is a setting to mend (GreetingRefused).
TEST_F(MailerEndToEnd, GreetsWithAFullyQualifiedName) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Helo=bote.firma.example\n", "bote.firma.example"},
        {"Helo=[192.0.2.7]\n", "[192.0.2.7]"},
    };
    for (const auto& [helo, greeting] : cases) {
        SCOPED_TRACE(helo);
        const SmtpServer server(dir, {"--need-fqdn-helo"}, "rawserver.py");
        settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n" + helo,
                          server.port()));
        const auto result = run(asMainProgram());
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string transcript = server.transcript();
        ASSERT_TRUE(transcript.starts_with("EHLO ")) << transcript;
        const std::string name = transcript.substr(5, transcript.find('\n') - 5);
        if (greeting.empty()) {
            EXPECT_NE(name.find('.'), std::string::npos) << name;
        } else {
            EXPECT_EQ(name, greeting);
        }
        EXPECT_NE(transcript.find("<message>"), std::string::npos) << transcript;
    }
}

// With too few file descriptors the mailer names that, never a server that refuses connections:
// each limit from one that stops it early to one that lets everything out. (Where the socket
// fails depends on what libcurl manages to open before it, not only on the limit.)
TEST_F(MailerEndToEnd, TooManyOpenFilesIsNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The sanitizers' own checks need file descriptors of their own";
#endif
    const SmtpServer server(dir);
    settings(withPort("[SMTP]\nServer=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", server.port()));
    bool named = false;
    ProcessResult result;
    for (int limit = 4; limit <= 12; ++limit) {
        SCOPED_TRACE(limit);
        auto arguments = asMainProgram();
        arguments.insert(arguments.begin(),
                         {"/bin/sh", "-c",
                          "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                          program});
        result = runProcess(arguments, dir);
        EXPECT_EQ(result.err.find("nimmt keine Verbindung an"), std::string::npos) << result.err;
        named = named || result.err.find("Der Mailer kann keine Verbindung öffnen: Zu viele "
                                         "offene Dateien") != std::string::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(messageFiles(queue()).empty());
    EXPECT_FALSE(server.received().empty());
}

// The password and the user information of whatever stands in Server show in no output, however
// the entry is mistyped; a Server that is no SMTP address is a setting that makes no sense (78).
TEST_F(MailerEndToEnd, ShowsThePasswordNowhere) {
    const std::string pass = "Sesam-0815";
    const std::string inUrl = "Url-Kennwort-1";
    struct Case {
        std::string settings;
        int status;
    };
    const Case cases[] = {
        {"Server=wfb:" + pass + "@localhost:25", 78},
        {"Server=smtp:/wfb:" + pass + "@localhost", 78},
        {"Server=smtp:wfb:" + inUrl + "@localhost", 78},
        {"Server=SMTP//wfb:" + inUrl + "@localhost", 78},
        {"Server=http://user:" + inUrl + "@mail.example.com", 78},
        {"Server=smtp://wfb:" + inUrl + "@localhost:25", 78},
        {"Server=smtps://wfb:Url@Kennwort-1@localhost:465", 78},
        {"Server=mail.example.com " + pass, 78},
        {"Server=smtp://[" + pass + "]:25", 78},
        // No server: the outbox, in a folder whose name holds a URL, is named on stdout.
        {"Server=\n[Outbox]\nDir=smb://bote:" + inUrl + "@nas/post", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        settings("[SMTP]\nUser=wfb\nPass=" + pass + "\nTimeout=2\n" + c.settings + "\n");
        const auto result = run(asMainProgram());
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& secret : {pass, inUrl, std::string("Kennwort-1")}) {
            EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
            EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
        }
        if (c.status == 0) {
            EXPECT_NE(result.out.find("/smb://***@nas/post/"), std::string::npos) << result.out;
        } else {
            expectOneMessageLine(result, "Die Nachricht liegt in „");
        }
    }
}

// A send that fails: the reason on stderr, nothing at the server, and the message kept whole:
// in the queue when it may go out later (status 75: the connection; 78: the settings or the
// server's set-up, which someone must mend first), in "fehlgeschlagen" when the server refused
// it for good (status 1).
struct FailedSend {
    const char* name;
    enum {
        plain,
        startTls,
        startTlsLogin,
        refusing,
        refusingContent,
        deferringContent,
        refusingForNow,
        closedPort,
        silentPort,
        raw // rawserver.py with the options in rawOptions
    } server;
    std::string settings; // @PORT@: the server's port, @CA@: its certificate
    std::string recipients;
    std::string message;
    int status;
    const char* folder;          // where the message is kept, below the outbox
    std::string serverSaid = {}; // the server's reply, which the message names
    std::string notSaid = {};    // what the message must not say
    ::mode_t mode = 0600;        // of the settings file
    std::vector<std::string> rawOptions = {};
};

const std::string password = "Falsches-Kennwort-0815";

const FailedSend failedSends[] = {
    {"StartTlsNotOffered", FailedSend::plain, "Server=smtp://127.0.0.1:@PORT@\n",
     "geburtstage@example.com", "keine Verschlüsselung (STARTTLS) an", 78, "warteschlange"},
    {"CertificateNotTrusted", FailedSend::startTls, "Server=smtp://127.0.0.1:@PORT@\n",
     "geburtstage@example.com", "Zertifikat des Servers ist nicht vertrauenswürdig", 78,
     "warteschlange"},
    {"CertificateForAnotherName", FailedSend::startTls,
     "Server=smtp://localhost:@PORT@\nCAFile=@CA@\n", "geburtstage@example.com",
     "Zertifikat des Servers ist nicht vertrauenswürdig oder nicht auf seinen Namen", 78,
     "warteschlange"},
    {"CaFileMissing", FailedSend::startTls, "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@.fehlt\n",
     "geburtstage@example.com", "Die Zertifikatsdatei „", 78, "warteschlange"},
    {"LoginRefused", FailedSend::startTlsLogin,
     "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=" + password + "\n",
     "geburtstage@example.com", "Der Server hat die Anmeldung abgelehnt", 78, "warteschlange",
     "535 5.7.8 Authentication credentials invalid"},
    // Like msmtp: a password in a file that others may read or change is not used.
    {"PasswordFileReadableByOthers",
     FailedSend::startTlsLogin,
     "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=Geheim 4711\n",
     "geburtstage@example.com",
     "Das Kennwort (Eintrag „Pass“ im Abschnitt [SMTP]) wird nicht verwendet: Die "
     "Einstellungsdatei „@INI@“ ist von allen lesbar (Rechte 0644). Nur ihr Besitzer und ihre "
     "Gruppe dürfen sie lesen, nur ihr Besitzer schreiben: chmod 640 „@INI@“",
     78,
     "warteschlange",
     {},
     {},
     0644},
    {"PasswordFileWritableByGroup",
     FailedSend::startTlsLogin,
     "Server=smtp://127.0.0.1:@PORT@\nCAFile=@CA@\nUser=bote\nPass=Geheim 4711\n",
     "geburtstage@example.com",
     "Die Einstellungsdatei „@INI@“ ist von anderen als ihrem Besitzer beschreibbar (Rechte "
     "0660)",
     78,
     "warteschlange",
     {},
     {},
     0660},
    {"RecipientRefused", FailedSend::refusing, "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com, niemand@example.com",
     "Der Server hat einen Empfänger abgelehnt: „niemand@example.com“; die Nachricht ging an "
     "niemanden",
     1, "fehlgeschlagen", "550 5.1.1 <niemand@example.com>: Recipient address rejected"},
    // Greylisting: worded as passing, not as a refusal.
    {"RecipientRefusedForNow", FailedSend::refusingForNow,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com, niemand@example.com",
     "Der Server hat einen Empfänger vorübergehend abgewiesen: „niemand@example.com“ (etwa "
     "Greylisting: ein späterer Versuch kann gelingen); die Nachricht ging an niemanden",
     75, "warteschlange", "450 4.2.1 <niemand@example.com>: Mailbox busy, try again later",
     "abgelehnt"},
    // A password that was set is used, or nothing is sent: libcurl would go on without a login.
    {"LoginNotOffered", FailedSend::plain,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nUser=bote\nPass=" + password + "\n",
     "geburtstage@example.com",
     "Der Server bietet keine Anmeldung an (Eintrag User); viele Server bieten sie erst nach "
     "STARTTLS an, und „StartTLS=no“ ist gesetzt",
     78, "warteschlange", "250 HELP", "libcurl"},
    {"LoginOfferedNoneKnown",
     FailedSend::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nUser=bote\nPass=" + password + "\n",
     "geburtstage@example.com",
     "Der Server bietet kein Anmeldeverfahren an, das der Mailer beherrscht (Eintrag User; "
     "angeboten: „AUTH X-NEU“)",
     78,
     "warteschlange",
     "250 8BITMIME",
     "abgelehnt",
     0600,
     {"--reply", "ehlo", "250-localhost\r\n250-AUTH X-NEU\r\n250 8BITMIME"}},
    // A relay that wants a fully qualified greeting refuses every recipient, whatever the message.
    {"GreetingRefused",
     FailedSend::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nHelo=wfb-rechner\n",
     "geburtstage@example.com",
     "Der Server lehnt den Namen ab, mit dem sich der Mailer meldet (EHLO „wfb-rechner“); er "
     "verlangt meist den vollen Namen des Rechners, und der gehört in den Eintrag „Helo“",
     78,
     "warteschlange",
     "504 5.5.2 <wfb-rechner>: Helo command rejected: need fully-qualified hostname",
     {},
     0600,
     {"--need-fqdn-helo"}},
    // The sender refused is a setting to mend: no message would go out.
    {"SenderRefused",
     FailedSend::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com",
     "Der Server hat den Absender abgelehnt: „noreply@example.com“",
     78,
     "warteschlange",
     "553 5.7.1 <noreply@example.com>: Sender address rejected",
     {},
     0600,
     {"--reply", "mail", "553 5.7.1 <noreply@example.com>: Sender address rejected"}},
    // A connection the server drops: our words, no errno libcurl has left over from connecting.
    {"ConnectionDropped",
     FailedSend::raw,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com",
     "Der Server hat die Verbindung getrennt; ausgeblieben ist die Antwort auf „MAIL“ "
     "(Antwort des Servers: „250 8BITMIME“)",
     75,
     "warteschlange",
     {},
     "errno",
     0600,
     {"--close", "mail"}},
    // The server wants TLS first, and StartTLS is switched off: no login problem.
    {"StartTlsRequiredButSwitchedOff", FailedSend::startTls,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", "geburtstage@example.com",
     "Der Server verlangt eine verschlüsselte Verbindung (STARTTLS)", 78, "warteschlange",
     "530 Must issue a STARTTLS command first", "Anmeldung"},
    {"ContentRefused", FailedSend::refusingContent, "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com", "Der Server hat die Nachricht abgelehnt", 1, "fehlgeschlagen",
     "554 5.7.1 Inhalt abgelehnt"},
    {"ContentDeferred", FailedSend::deferringContent,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n", "geburtstage@example.com",
     "Der Server hat die Nachricht vorübergehend abgelehnt", 75, "warteschlange",
     "451 4.3.0 Spaeter bitte"},
    {"PortClosed", FailedSend::closedPort, "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n",
     "geburtstage@example.com", "Der Server nimmt keine Verbindung an", 75, "warteschlange"},
    {"ServerSilent", FailedSend::silentPort,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\nTimeout=2\n", "geburtstage@example.com",
     "nicht binnen 2 Sekunden geantwortet", 75, "warteschlange"},
    {"SettingMakesNoSense", FailedSend::plain, "Server=smtp://127.0.0.1:@PORT@\nStartTLS=jein\n",
     "geburtstage@example.com", "„StartTLS“ im Abschnitt [SMTP]", 78, "warteschlange"},
    {"QueueDaysMakeNoSense", FailedSend::plain,
     "Server=smtp://127.0.0.1:@PORT@\nStartTLS=no\n[Outbox]\nTage=0\n", "geburtstage@example.com",
     "Der Eintrag „Tage“ im Abschnitt [Outbox]", 78, "warteschlange"},
};

void PrintTo(const FailedSend& c, std::ostream* out) {
    *out << c.name;
}

class MailerFailedSend : public MailerEndToEnd, public ::testing::WithParamInterface<FailedSend> {};

TEST_P(MailerFailedSend, KeepsTheMessageAndSaysWhy) {
    const FailedSend& c = GetParam();
    std::optional<Certificate> certificate;
    std::optional<SmtpServer> server;
    std::optional<DeadPort> deadPort;
    switch (c.server) {
    case FailedSend::plain:
        server.emplace(dir);
        break;
    case FailedSend::startTls:
    case FailedSend::startTlsLogin:
        certificate = makeCertificate(dir, "server");
        if (c.server == FailedSend::startTls) {
            server.emplace(
                dir, std::vector<std::string>{"--starttls", certificate->cert, certificate->key});
        } else {
            server.emplace(dir, std::vector<std::string>{"--starttls", certificate->cert,
                                                         certificate->key, "--auth", "bote",
                                                         "Geheim 4711"});
        }
        break;
    case FailedSend::refusing:
        server.emplace(dir, std::vector<std::string>{"--refuse", "niemand@example.com"});
        break;
    case FailedSend::refusingForNow:
        server.emplace(dir, std::vector<std::string>{"--refuse-for-now", "niemand@example.com"});
        break;
    case FailedSend::refusingContent:
        server.emplace(dir, std::vector<std::string>{"--data-reply", "554 5.7.1 Inhalt abgelehnt"});
        break;
    case FailedSend::deferringContent:
        server.emplace(dir, std::vector<std::string>{"--data-reply", "451 4.3.0 Spaeter bitte"});
        break;
    case FailedSend::closedPort:
    case FailedSend::silentPort:
        deadPort.emplace(c.server == FailedSend::silentPort);
        break;
    case FailedSend::raw:
        server.emplace(dir, c.rawOptions, "rawserver.py");
        break;
    }
    std::string text =
        "[SMTP]\n" + withPort(c.settings, server ? server->port() : deadPort->port());
    if (const auto at = text.find("@CA@"); at != std::string::npos) {
        text.replace(at, 4, certificate->cert);
    }
    settings(text, c.mode);

    const auto result = run(asMainProgram(c.recipients));
    EXPECT_EQ(result.status, c.status);
    std::string message = c.message;
    for (auto at = message.find("@INI@"); at != std::string::npos; at = message.find("@INI@")) {
        message.replace(at, 5, programDir + "/wiegenfestbote-mailer.ini");
    }
    expectOneMessageLine(result, message);
    if (!c.serverSaid.empty()) {
        EXPECT_NE(result.err.find("Antwort des Servers: „" + c.serverSaid + "“"), std::string::npos)
            << result.err;
    }
    if (!c.notSaid.empty()) {
        EXPECT_EQ(result.err.find(c.notSaid), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find(password), std::string::npos) << "the password is shown";
    EXPECT_EQ(result.out.find(password), std::string::npos) << "the password is shown";
    if (c.status == 75) {
        EXPECT_TRUE(result.out.starts_with(
            "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: "))
            << result.out;
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    } else {
        EXPECT_EQ(result.out, "");
    }
    if (server) {
        EXPECT_TRUE(server->received().empty()) << server->log();
        EXPECT_EQ(server->transcript().find("<message>"), std::string::npos);
    }
    EXPECT_TRUE(messageFiles(outbox()).empty());
    const std::string other = std::string(c.folder) == "warteschlange" ? failed() : queue();
    EXPECT_TRUE(messageFiles(other).empty());
    const auto kept = messageFiles(outbox() + "/" + c.folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(result.err.find("Die Nachricht liegt in „" + kept[0] + "“"), std::string::npos)
        << result.err;
    // A message given up carries its reason beside it.
    const std::string reasonFile = kept[0].substr(0, kept[0].size() - 4) + ".grund";
    if (c.status == 1) {
        EXPECT_NE(readFile(reasonFile).find(c.message), std::string::npos) << reasonFile;
    } else {
        EXPECT_FALSE(std::filesystem::exists(reasonFile));
    }
    Expected expected;
    expected.to = c.recipients.find(',') == std::string::npos
                      ? std::vector<std::string>{c.recipients}
                      : std::vector<std::string>{"geburtstage@example.com", "niemand@example.com"};
    expectIntact(kept[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Failures, MailerFailedSend, ::testing::ValuesIn(failedSends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace wfb::test
