// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/listencoding.h"
#include "support/tempdir.h"
#include "system/failure.h"
#include "text/codepage.h"
#include "text/listtext.h"

#include <gtest/gtest.h>

#include <vector>

namespace wfb {
namespace {

TEST(ListText, LoadingTurnsEveryLineBreakIntoCrLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\n\nb\r\r\nc\n\rd", "a\r\n\r\nb\r\n\r\nc\r\n\r\nd"},
        {"no final break", "no final break"},
        {"", ""},
        {std::string("nul\0byte\n", 9), std::string("nul\0byte\r\n", 10)},
        {"Gr\xFC\xDF"
         "e \x96 \x81\x8D\x8F\x90\x9D",
         cp1252::toUtf8("Gr\xFC\xDF"
                        "e \x96 \x81\x8D\x8F\x90\x9D")},
    };
    test::TempDir dir;
    for (const auto& [content, expected] : cases) {
        ListText list("memo");
        list.loadFromFile(dir.write("vorlage.txt", content));
        EXPECT_EQ(list.whole(), expected);
    }
}

struct TemplateCase {
    const char* what;
    std::string content;
    std::string text;     // as the program holds it (UTF-8)
    std::string listFile; // as the list file holds it, nobody having edited it
};

TEST(ListText, TemplatesAreReadAsUtf8OrWindows1252AndWrittenBackAsTheyFit) {
    const std::string bom = "\xEF\xBB\xBF";
    const TemplateCase cases[] = {
        {"Windows-1252 with umlauts",
         "Gr\xFC\xDF"
         "e aus K\xF6ln \x80\r\n",
         "Grüße aus Köln €\r\n",
         "Gr\xFC\xDF"
         "e aus K\xF6ln \x80\r\n"},
        {"ASCII", "Hallo\n", "Hallo\r\n", "Hallo\r\n"},
        {"UTF-8 written on Linux", "Grüße aus Köln\n", "Grüße aus Köln\r\n",
         "Gr\xFC\xDF"
         "e aus K\xF6ln\r\n"},
        {"UTF-8 beyond Windows-1252", "Cześć, Łukasz\n", "Cześć, Łukasz\r\n",
         bom + "Cześć, Łukasz\r\n"},
        {"UTF-8 with its mark", bom + "Grüße\r\n", "Grüße\r\n",
         "Gr\xFC\xDF"
         "e\r\n"},
        {"the mark before ASCII", bom + "Hallo", "Hallo", "Hallo"},
        {"the mark before invalid bytes",
         bom + "Gr\xFC\xDF"
               "e",
         "Gr??e", "Gr??e"},
        // The rare Windows-1252 pair that is valid UTF-8: "Ã¤" reads as "ä".
        {"Windows-1252 that happens to be UTF-8", "M\xC3\xA4rz", "März", "M\xE4rz"},
        // One umlaut more and it is no valid UTF-8: all of it is Windows-1252.
        {"Windows-1252 with such a pair and more", "M\xC3\xA4rz \xFC", "MÃ¤rz ü",
         "M\xC3\xA4rz \xFC"},
    };
    test::TempDir dir;
    for (const TemplateCase& c : cases) {
        ListText list("memo");
        list.loadFromFile(dir.write("vorlage.txt", c.content));
        EXPECT_EQ(list.whole(), c.text) << c.what;
        EXPECT_EQ(listFileBytes(list.whole(), ListEncoding::automatic), c.listFile) << c.what;
    }
}

struct EncodingCase {
    const char* what;
    std::string text;
    ListEncoding encoding;
    std::string bytes;
};

TEST(ListFileBytes, Windows1252WhenEverythingFitsUtf8WithItsMarkOtherwise) {
    using enum ListEncoding;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string fits = "Jürgen Müller (089 1): 46 Jahre – €\r\n";
    const std::string fitsBytes = "J\xFCrgen M\xFCller (089 1): 46 Jahre \x96 \x80\r\n";
    const std::string beyond = "Łukasz Wiśniewski (1)\r\nAyşe Yılmaz\r\nДраган Ђорђевић 😀\r\n";
    const EncodingCase cases[] = {
        {"fits, automatic", fits, automatic, fitsBytes},
        {"fits, Windows-1252", fits, windows1252, fitsBytes},
        {"fits, UTF-8", fits, utf8, bom + fits},
        {"beyond, automatic", beyond, automatic, bom + beyond},
        {"beyond, UTF-8", beyond, utf8, bom + beyond},
        {"beyond, Windows-1252", beyond, windows1252,
         "?ukasz Wi?niewski (1)\r\nAy?e Y?lmaz\r\n?????? ???????? ?\r\n"},
        {"empty", "", automatic, ""},
        {"empty, UTF-8", "", utf8, bom},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(listFileBytes(c.text, c.encoding), c.bytes) << c.what;
    }
}

TEST(ListText, TemplateThatCannotBeReadLeavesTheTextAndNamesTheFile) {
    test::TempDir dir;
    const std::string missing = dir / "fehlt.txt";
    ListText list("memo");
    try {
        list.loadFromFile(missing);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Die Vorlage " + quoted(missing) +
                      " kann nicht gelesen werden: Datei oder Verzeichnis nicht gefunden");
    }
    EXPECT_EQ(list.whole(), "memo");
}

struct AppendCase {
    const char* what;
    std::string start;
    std::vector<std::string> lines;
    std::string expected;
};

TEST(ListText, AppendsLinesByTheBreakRule) {
    const AppendCase cases[] = {
        {"empty text", "", {"A"}, "A\r\n"},
        {"text ending with a break", "T\r\n", {"A", ""}, "T\r\nA\r\n\r\n"},
        {"text without final break", "T", {"A"}, "T\r\nA"},
        {"the empty line after the first entry is lost",
         "T",
         {"A", "", "B", ""},
         "T\r\nA\r\nB\r\n\r\n"},
        {"empty line onto an empty text", "", {""}, "\r\n"},
        {"text ending with a bare CR", "T\r", {"A"}, "T\r\r\nA"},
    };
    for (const auto& c : cases) {
        ListText list(c.start);
        for (const auto& line : c.lines) {
            list.appendLine(line);
        }
        EXPECT_EQ(list.whole(), c.expected) << c.what;
    }
}

} // namespace
} // namespace wfb
