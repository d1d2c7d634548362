#include "delivery/sendlist.h"
#include "delivery/startdetached.h"
#include "support/process.h"
#include "support/tempdir.h"
#include "system/failure.h"
#include "system/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace wfb {
namespace {

TEST(MailerCommandLine, SixArgumentsEachOneAsItStands) {
    const std::string longPath = "/" + std::string(300, 'p') + "/liste.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/Mein Programm/wiegenfestbote.txt", "chef@example.com"},
        {longPath, "\"Chef\" <chef@example.com>; rm -rf ~"},
        {"/opt/Mein Programm/wiegenfestbote.txt", ""},
    };
    for (const auto& [listFile, recipient] : cases) {
        EXPECT_EQ(mailerArguments(listFile, recipient),
                  (std::vector<std::string>{"/s:Geburtstage des Tages", "/b:" + listFile,
                                            "/e:noreply@example.com", "/n:noreply@example.com",
                                            "/to:" + recipient, "/sofort"}));
    }
}

TEST(MailerCommandLine, ListFileLiesBesideTheExecutable) {
    EXPECT_EQ(listFilePath("/opt/Mein Programm/wiegenfestbote"),
              "/opt/Mein Programm/wiegenfestbote.txt");
    EXPECT_EQ(listFilePath("/opt/w.b/wiegenfestbote.exe"), "/opt/w.b/wiegenfestbote.txt");
}

// A folder with programs to find.
struct ProgramDirs {
    test::TempDir dir;
    ProgramDirs() {
        for (const auto* name : {"a/mailer", "b/mailer", "b/other", "c/mailer"}) {
            dir.write(name, "#!/bin/sh\n");
        }
        fs::permissions(dir / "b/mailer", fs::perms::owner_all);
        fs::permissions(dir / "b/other", fs::perms::owner_all);
        fs::permissions(dir / "c/mailer", fs::perms::owner_all);
        fs::create_directories(dir / "d/mailer");
    }
};

TEST(StartDetached, FindsProgramsAsTheShellDoes) {
    ProgramDirs p;
    const std::string a = p.dir / "a", b = p.dir / "b", c = p.dir / "c", d = p.dir / "d";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"mailer", a + ":" + b + ":" + c, b + "/mailer"}, // a/mailer is not executable
        {"mailer", d + ":" + c, c + "/mailer"},           // a directory is no program
        {"other", a + ":" + b, b + "/other"},
        {"fehlt", a + ":" + b, ""},
        {"./relativ", a, "./relativ"}, // a slash: taken as it stands
        {a + "/mailer", b, a + "/mailer"},
    };
    for (const auto& [program, searchPath, expected] : cases) {
        EXPECT_EQ(findProgram(program, searchPath), expected) << program << " in " << searchPath;
    }
    const auto here = fs::current_path();
    fs::current_path(b);
    EXPECT_EQ(findProgram("mailer", a + "::" + c), "./mailer"); // an empty entry: the current dir
    fs::current_path(here);
}

TEST(StartDetached, StartsTheProgramDetachedAndReturnsAtOnce) {
    test::TempDir dir;
    const std::string done = dir / "done";
    const std::string script =
        dir.write("slow", "#!/bin/sh\nsleep 1\nprintf '%s|' \"$@\" > \"" + done + ".tmp\"\nmv \"" +
                              done + ".tmp\" \"" + done + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    startDetached(script, {"eins", "zwei drei", "$(kein Befehl)"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // Nothing is left for this process to reap: the program is no child of ours.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(done); }));
    EXPECT_EQ(test::readFile(done), "eins|zwei drei|$(kein Befehl)|");
}

TEST(StartDetached, ProgramThatCannotBeStartedIsAFailure) {
    test::TempDir dir;
    const std::string notExecutable = dir.write("mailer", "#!/bin/sh\n");
    const std::string noFormat = dir.write("kaputt", "\x7f"
                                                     "ELF kaputt");
    fs::permissions(noFormat, fs::perms::owner_all);
    const std::pair<std::string, std::string> cases[] = {
        {dir / "fehlt", "Datei oder Verzeichnis nicht gefunden"},
        {notExecutable, "Zugriff verweigert: Die Datei ist nicht als ausführbar gekennzeichnet (es "
                        "fehlt das Recht „x“, etwa „chmod +x“)"},
        {dir.path(), "Es ist ein Verzeichnis"},
        {noFormat, "Das Programm hat kein ausführbares Format: Die Datei ist ein Programm (ELF), "
                   "aber beschädigt oder für eine andere Rechnerart gebaut"},
    };
    for (const auto& [program, reason] : cases) {
        try {
            startDetached(program, {});
            ADD_FAILURE() << program << " started";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "Der Mailer " + quoted(program) + " kann nicht gestartet werden: " + reason);
        }
    }
    EXPECT_NO_THROW(startDetached("", {"/sofort"}));
}

// /bin/true with its bytes changed: the name of its program loader, or the machine it is for.
std::string changedTrue(const test::TempDir& dir, const std::string& name,
                        const std::function<void(std::string&)>& change) {
    std::string program = test::readFile("/bin/true");
    change(program);
    const std::string path = dir.write(name, program);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(StartDetached, SaysWhyAFileThatIsThereCannotBeRun) {
    test::TempDir dir;
    const auto script = [&](const std::string& name, const std::string& text) {
        const std::string path = dir.write(name, text);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    struct Case {
        std::string program;
        std::vector<std::string> parts; // each in the message
    };
    const Case cases[] = {
        // Saved on Windows: exec looks for "/bin/sh\r".
        {script("crlf", "#!/bin/sh\r\necho hallo\r\n"),
         {"Die Datei ist da, aber der Interpreter „/bin/sh“, den ihre erste Zeile („#!/bin/sh“) "
          "nennt, wird nicht gefunden",
          "CR LF (Windows-Zeilenende)", "dos2unix"}},
        {script("crlf-env", "#! /usr/bin/env\r\n"), {"„/usr/bin/env“", "CR LF"}},
        {script("python9", "#!/usr/bin/python9 -u\nprint()\n"),
         {"der Interpreter „/usr/bin/python9“, den ihre erste Zeile („#!/usr/bin/python9 -u“) "
          "nennt, ist nicht vorhanden"}},
        {script("leer", "#!\n"), {"Die erste Zeile („#!“) nennt keinen Interpreter"}},
        {script("text", "echo ohne Interpreter\n"),
         {"Das Programm hat kein ausführbares Format: Die Datei ist weder ein Programm noch ein "
          "Skript",
          "„#!/bin/sh“"}},
        {script("nichts", ""), {"Das Programm hat kein ausführbares Format: Die Datei ist leer"}},
        {script("interpreter-nicht-ausfuehrbar", "#!" + dir / "mailer.txt" + "\n"),
         {"Zugriff verweigert: Der Interpreter „" + dir / "mailer.txt" + "“"}},
        {changedTrue(dir, "fremder-lader",
                     [](std::string& program) {
                         const auto at = program.find("/ld-linux");
                         ASSERT_NE(at, std::string::npos);
                         program.replace(at, 9, "/ld-fehlt");
                     }),
         {"das Programm braucht den Programmlader „", "/ld-fehlt", "für ein anderes System"}},
        {changedTrue(dir, "andere-maschine",
                     [](std::string& program) {
                         // e_machine: a machine this one is not.
                         program[18] = static_cast<char>(program[18] == 0x28 ? 0x3E : 0x28);
                         program[19] = 0;
                     }),
         {"Das Programm hat kein ausführbares Format: Die Datei ist ein Programm (ELF)"}},
    };
    dir.write("mailer.txt", "kein Programm\n");
    for (const auto& c : cases) {
        try {
            startDetached(c.program, {});
            ADD_FAILURE() << c.program << " started";
        } catch (const Failure& failure) {
            const std::string what = failure.what();
            EXPECT_TRUE(what.starts_with("Der Mailer " + quoted(c.program) +
                                         " kann nicht gestartet werden: "))
                << what;
            for (const auto& part : c.parts) {
                EXPECT_NE(what.find(part), std::string::npos) << what << "\nlacks: " << part;
            }
        }
    }
}

TEST(ListFile, ReplacingKeepsTheOldContentWhenItFails) {
    test::TempDir dir;
    const std::string list = dir.write("liste.txt", "alt");
    ::chmod(list.c_str(), 0640);
    ASSERT_FALSE(replaceWholeFile(list, "neu\r\n"));
    EXPECT_EQ(test::readFile(list), "neu\r\n");
    struct stat info {};
    ::stat(list.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A link to the list is followed, not replaced.
    const std::string link = dir / "verweis.txt";
    fs::create_symlink(list, link);
    ASSERT_FALSE(replaceWholeFile(link, "über den Verweis"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::readFile(list), "über den Verweis");

    // Nothing is left behind by a failed write.
    fs::create_directory(dir / "ordner.txt");
    EXPECT_EQ(replaceWholeFile(dir / "ordner.txt", "x").code, EISDIR);
    EXPECT_EQ(replaceWholeFile(dir / "fehlt/liste.txt", "x").code, ENOENT);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

TEST(SendAction, WritesTheWholeTextAndStartsNothingWithoutMailer) {
    test::TempDir dir;
    const std::string text = "Liste\r\n\x96 Gr\xFC\xDF"
                             "e\r\n";
    sendList(text, "", "chef@example.com", dir / "wiegenfestbote");
    EXPECT_EQ(test::readFile(dir / "wiegenfestbote.txt"), text);
}

TEST(SendAction, FileThatCannotBeWrittenStopsBeforeTheMailer) {
    test::TempDir dir;
    fs::create_directory(dir / "wiegenfestbote.txt");
    const std::string marker = dir / "gestartet";
    const std::string mailer = dir.write("mailer", "#!/bin/sh\n: > \"" + marker + "\"\n");
    fs::permissions(mailer, fs::perms::owner_all);
    try {
        sendList("Liste", mailer, "chef@example.com", dir / "wiegenfestbote");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Die Listendatei " + quoted(dir / "wiegenfestbote.txt") +
                      " kann nicht geschrieben werden: Es ist ein Verzeichnis");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
} // namespace wfb
