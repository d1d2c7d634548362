// The list's own settings on the real program, copied into a folder of its own with the date
// fixed by libfaketime: names beyond Windows-1252 in the window, the list file and what the
// mailer is handed, and the list file's character set.

#include "support/installation.h"
#include "support/testdata.h"
#include "support/xserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace wfb::test {
namespace {

const std::string mark = "\xEF\xBB\xBF";

// Settings over a copy of a test database, with a template and further entries of [Option]
// and [DB]; the recording mailer.
void listSettings(const Installation& installation, const std::string& database,
                  const std::string& templateContent, const std::string& options,
                  const std::string& db = {}) {
    writeFile(installation.path("vorlage.txt"), templateContent);
    fs::copy_file(testData(database), installation.path(database),
                  fs::copy_options::overwrite_existing);
    installation.settings("[DB]\r\nMain=" + installation.path(database) + "\r\n" + db +
                          "[Option]\r\ntext=" + installation.path("vorlage.txt") + "\r\nMailer=" +
                          installation.recorder() + "\r\nRCPT=chef@example.com\r\n" + options);
}

// The lines of 11 December 2026 in namen.mdb (UTF-8, CR LF).
const std::string namesOfDecember11 = "Đoković (0221 55555): 25 Jahre\r\n\r\n"
                                      "Łucja Wiśniewski (0171 2345678): 60 Jahre\r\n\r\n"
                                      "Gülşen Yılmaz (089 123456): 46 Jahre\r\n\r\n"
                                      "Игорь Зуев (030 998877): 35 Jahre\r\n\r\n";

struct CharsetCase {
    const char* what;
    const char* database;
    std::string templateContent;
    std::string option;
    std::string listFile;
};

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
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        listSettings(installation, c.database, c.templateContent, c.option);
        const ProcessResult result = installation.run({"/go"}, installation.withoutDisplay());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(installation.listFile()), c.listFile);
        ASSERT_TRUE(installation.waitForCalls(1));
        EXPECT_EQ(installation.calls()[0].body, c.listFile);
    }
}

// Under a real X server: the window shows every name as stored (read back through the
// clipboard, as a user would copy it), and "Senden" writes them intact.
class ListUnderX : public ::testing::Test {
protected:
    XServer x;
    TempDir runtime;

    ProcessOptions onDisplay() const {
        ProcessOptions options;
        options.environment["DISPLAY"] = x.display();
        options.environment["WAYLAND_DISPLAY"] = std::nullopt;
        options.environment["QT_QPA_PLATFORM"] = std::nullopt;
        options.environment["XDG_RUNTIME_DIR"] = runtime.path();
        // As in the other runs under X: LeakSanitizer stumbles over glib's thread at the end of
        // a run with the window's library loaded and libfaketime preloaded.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        options.environment["LSAN_OPTIONS"] =
            std::string(lsan != nullptr ? lsan : "") + ":detect_leaks=0";
        return atFixedTime(options);
    }

    std::string clipboard() const {
        ProcessOptions options;
        options.environment["DISPLAY"] = x.display();
        options.timeout = std::chrono::seconds(20);
        return runProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, options).out;
    }
};

TEST_F(ListUnderX, NamesBeyondWindows1252AreIntactInTheWindowTheListFileAndTheMail) {
    Installation installation;
    const std::string greeting = "Dzień dobry,\r\nheute:\r\n";
    listSettings(installation, "namen.mdb", greeting, "");
    BackgroundProcess program(installation.command({}), onDisplay());
    const std::string window =
        x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wiegenfestbote$"});
    ASSERT_FALSE(window.empty());

    // The text area has the focus: select all of it and copy it.
    x.xdotool({"windowfocus", "--sync", window});
    x.xdotool({"key", "--window", window, "ctrl+a", "ctrl+c"});
    std::string shown;
    waitFor([&] {
        shown = clipboard();
        return !shown.empty();
    });
    std::string expected = greeting + namesOfDecember11;
    for (auto at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at)) {
        expected.erase(at, 1);
        ++at;
    }
    EXPECT_EQ(shown, expected);

    x.xdotool({"mousemove", "--window", window, "457", "37", "click", "1"});
    ASSERT_TRUE(installation.waitForCalls(1));
    EXPECT_EQ(readFile(installation.listFile()), mark + greeting + namesOfDecember11);
    EXPECT_EQ(installation.calls()[0].body, mark + greeting + namesOfDecember11);
}

} // namespace
} // namespace wfb::test
