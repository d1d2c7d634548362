// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/datetime.h"
#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "support/composedlist.h"
#include "support/tempdir.h"
#include "support/testdata.h"
#include "system/failure.h"
#include "text/listtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace wfb {
namespace {

using test::Composed;

// The list of a day from an Access file.
Composed compose(const std::string& path, const Date& date,
                 const std::string& programDirectory = {}, const ListRules& rules = {}) {
    return test::composeFrom(
        [&] {
            return std::make_unique<mdb::AccessEmployees>(path, programDirectory,
                                                          rules.hiddenColumn);
        },
        date, rules);
}

// The list text of entry lines, each followed by the empty line.
std::string entries(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n\r\n";
    }
    return text;
}

const std::string emptyDay = "Keine Geburtstage am heutigen Tag.\r\n";

// The list of 11 December 2026 in belegschaft.mdb and .accdb.
const std::string december11 = test::december11List();

struct DayCase {
    Date date;
    std::size_t count;
    std::string list;
};

TEST(BirthdayList, EachDayListsTheActiveEmployeesBornOnItInAccessOrder) {
    const DayCase cases[] = {
        // Brandt is inactive; the missing first name leaves the last name alone.
        {{2026, 12, 11}, 4, december11},
        // Without regard to case, Ö sorted with O; a missing telephone gives empty brackets.
        {{2027, 3, 12},
         4,
         entries({
             "Jonas Becker (0351 778899): 27 Jahre",
             "Lena Ostermann (): 31 Jahre",
             "Kemal \xD6zt\xFCrk (0201 4455): 43 Jahre",
             "Sven Sch\xE4"
             "fer (0711 22334): 48 Jahre",
         })},
        // "van Dyke" sorts under V.
        {{2026, 5, 5},
         3,
         entries({
             "Iris Adler (0911 6060): 38 Jahre",
             "Jan van Dyke (0421 5151): 54 Jahre",
             "Ruth Zeller (0761 3030): 65 Jahre",
         })},
        // Born on 29 February: listed on that day only.
        {{2028, 2, 29}, 1, entries({"Maria Fischer (0391 1234): 40 Jahre"})},
        {{2027, 2, 28}, 0, emptyDay},
        {{2027, 3, 1}, 1, entries({"Tom Wagner (0631 8080): 28 Jahre"})},
        // Born this very day: 0 years.
        {{2026, 7, 15}, 1, entries({"Lia Sommer (0555 0): 0 Jahre"})},
        // Outer blanks of the name are trimmed.
        {{2026, 6, 30}, 1, entries({"Ingrid Roth (0841 99): 41 Jahre"})},
        // Only Hahn, who is inactive.
        {{2026, 8, 8}, 0, emptyDay},
        {{2026, 1, 1}, 1, entries({"Sabine Wei\xDF (0341 202020): 56 Jahre"})},
        {{2026, 12, 31}, 1, entries({"Anna Koch (0651 777): 71 Jahre"})},
        {{2026, 4, 1}, 0, emptyDay},
    };
    for (const char* file : {"belegschaft.mdb", "belegschaft.accdb"}) {
        for (const DayCase& c : cases) {
            const Composed composed = compose(test::testData(file), c.date);
            const std::string label = std::string(file) + " " + std::to_string(c.date.year) + "-" +
                                      std::to_string(c.date.month) + "-" +
                                      std::to_string(c.date.day);
            EXPECT_EQ(composed.failure, "") << label;
            EXPECT_EQ(composed.count, c.count) << label;
            EXPECT_EQ(composed.list, c.list) << label;
        }
    }
}

// An Access 97 file (Jet 3: pages of 2048 bytes, text in the code page, offsets of one byte
// with a table of jumps in rows longer than 256 bytes, as Abel's is).
TEST(BirthdayList, Jet3FilesListTheSameWay) {
    const DayCase cases[] = {
        {{2026, 12, 11},
         2,
         entries(
             {"Petra Abel (030 998877): 35 Jahre", "J\xFCrgen M\xFCller (089 123456): 46 Jahre"})},
        {{2028, 2, 29}, 1, entries({"Maria Fischer (0391 1234): 40 Jahre"})},
        {{2026, 5, 5}, 0, emptyDay},
    };
    for (const DayCase& c : cases) {
        const Composed composed = compose(test::testData("belegschaft97.mdb"), c.date);
        EXPECT_EQ(composed.failure, "") << c.date.month << "-" << c.date.day;
        EXPECT_EQ(composed.count, c.count) << c.date.month << "-" << c.date.day;
        EXPECT_EQ(composed.list, c.list) << c.date.month << "-" << c.date.day;
    }
}

// [DB] Ausblenden names a yes/no column of u_fahrer: those with yes are left out. A Jet 3 file
// with such a column (tests/data/ausblenden97.py), and belegschaft.mdb (Jet 4), hiding by aktiv.
TEST(BirthdayList, AHidingColumnLeavesOutThoseMarkedAndMustBeAYesNoColumn) {
    struct HidingCase {
        const char* file;
        const char* column;
        std::string list;
        std::string failure;
    };
    const std::string abelAndMueller = entries(
        {"Petra Abel (030 998877): 35 Jahre", "J\xFCrgen M\xFCller (089 123456): 46 Jahre"});
    const std::string ausblenden97 = test::testData("ausblenden97.mdb");
    const auto hiddenBy = [](const char* column) {
        ListRules rules;
        rules.hiddenColumn = column;
        return rules;
    };
    const HidingCase cases[] = {
        {"ausblenden97.mdb", "", abelAndMueller, ""},
        {"ausblenden97.mdb", "Ausblenden", entries({"Petra Abel (030 998877): 35 Jahre"}), ""},
        {"ausblenden97.mdb", "AUSBLENDEN", entries({"Petra Abel (030 998877): 35 Jahre"}), ""},
        {"belegschaft.mdb", "aktiv", emptyDay, ""},
        {"ausblenden97.mdb", "Geheim", "",
         "In der Tabelle „u_fahrer“ der Datenbank „" + ausblenden97 +
             "“ fehlt die Spalte „Geheim“"},
        {"ausblenden97.mdb", "Telefon", "",
         "Die Spalte „Telefon“ der Tabelle „u_fahrer“ in „" + ausblenden97 +
             "“ hat den Typ Text, erwartet ist Ja/Nein"},
        {"belegschaft.mdb", "Ausblenden", "",
         "In der Tabelle „u_fahrer“ der Datenbank „" + test::testData("belegschaft.mdb") +
             "“ fehlt die Spalte „Ausblenden“"},
    };
    for (const HidingCase& c : cases) {
        const Composed composed =
            compose(test::testData(c.file), {2026, 12, 11}, {}, hiddenBy(c.column));
        EXPECT_EQ(composed.failure, c.failure) << c.file << " " << c.column;
        EXPECT_EQ(composed.list, c.list) << c.file << " " << c.column;
    }
}

// [DB] Eintritt names a date column read for the active employees only: a date of entry beyond
// Access's years is a damaged row where the employee is active, and no matter where not
// (tests/data/jubilaeen97.py --eintritt-kaputt: Abel, row 1 counted from 0, and Brandt).
TEST(BirthdayList, ADamagedDateOfEntryNamesItsRow) {
    const std::string path = test::testData("eintritt_kaputt97.mdb");
    const std::pair<const char*, std::string> cases[] = {
        {"", ""},
        {"Eintritt", "In der Tabelle „u_fahrer“ der Datenbank „" + path +
                         "“ ist eine Zeile nicht lesbar und fehlt in der Liste: die Zeile von "
                         "Petra Abel hat ein Eintrittsdatum außerhalb der Jahre 100 bis 9999"},
    };
    for (const auto& [column, failure] : cases) {
        std::string message;
        try {
            const mdb::AccessEmployees employees(path, {}, {}, column);
            std::size_t active = 0;
            employees.employees([&](const PickFields& pick) { return pick.active; },
                                [&](Employee&&) { ++active; });
            EXPECT_EQ(active, 5u);
        } catch (const Failure& caught) {
            message = caught.what();
        }
        EXPECT_EQ(message.substr(0, failure.size()), failure) << message;
        EXPECT_EQ(message.empty(), failure.empty()) << message;
    }
}

// Jet 4 keeps text as UTF-16: names Windows-1252 cannot hold come through intact, and the list
// file is then UTF-8 behind its mark (tests/data/namen.py made the file).
TEST(BirthdayList, NamesBeyondWindows1252ComeThroughIntact) {
    const std::string mark = "\xEF\xBB\xBF";
    const DayCase cases[] = {
        {{2026, 12, 11},
         4,
         mark + "Đoković (0221 55555): 25 Jahre\r\n\r\n"
                "Łucja Wiśniewski (0171 2345678): 60 Jahre\r\n\r\n"
                "Gülşen Yılmaz (089 123456): 46 Jahre\r\n\r\n"
                "Игорь Зуев (030 998877): 35 Jahre\r\n\r\n"},
        {{2027, 3, 12},
         4,
         mark + "Hương Nguyễn (0351 778899): 27 Jahre\r\n\r\n"
                "Lena Ostermann (): 31 Jahre\r\n\r\n"
                "Kemal Öztürk (0201 4455): 43 Jahre\r\n\r\n"
                "Sven Schäfer (0711 22334): 48 Jahre\r\n\r\n"},
        // Where every name fits, the list file is Windows-1252 as ever.
        {{2026, 5, 5},
         3,
         entries({
             "Iris Adler (0911 6060): 38 Jahre",
             "Jan van Dyke (0421 5151): 54 Jahre",
             "Ruth Zeller (0761 3030): 65 Jahre",
         })},
    };
    for (const DayCase& c : cases) {
        const Composed composed = compose(test::testData("namen.mdb"), c.date);
        EXPECT_EQ(composed.failure, "") << c.date.month << "-" << c.date.day;
        EXPECT_EQ(composed.count, c.count) << c.date.month << "-" << c.date.day;
        EXPECT_EQ(composed.list, c.list) << c.date.month << "-" << c.date.day;
    }
}

// libmdb hands out text in the character set MDBICONV names; the list is Windows-1252 whatever
// that is.
TEST(BirthdayList, NamesKeepTheirUmlautsWhateverCharacterSetLibmdbDelivers) {
    for (const char* charset : {"ISO-8859-1", "CP850"}) {
        ::setenv("MDBICONV", charset, 1);
        for (const char* file : {"belegschaft.mdb", "belegschaft.accdb"}) {
            EXPECT_EQ(compose(test::testData(file), {2026, 12, 11}).list, december11)
                << charset << " " << file;
        }
    }
    ::unsetenv("MDBICONV");
}

TEST(BirthdayList, TheDemoDatabaseHasABirthdayOnEveryDayOfTheYear) {
    constexpr int daysOf2028[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= daysOf2028[month - 1]; ++day) {
            const Date date{2028, month, day};
            const Composed composed = compose(test::testData("demo.mdb"), date);
            EXPECT_EQ(composed.failure, "") << month << "-" << day;
            EXPECT_GE(composed.count, 1u) << month << "-" << day;
        }
    }
}

TEST(BirthdayList, FaultyDatabasesFailNamingTableOrColumnAndAppendNothing) {
    test::TempDir dir;
    const std::string truncated = dir.write(
        "abgeschnitten.mdb", test::readFile(test::testData("belegschaft.mdb")).substr(0, 50000));
    const std::pair<std::string, std::string> cases[] = {
        {test::testData("ohne_tabelle.mdb"), "In der Datenbank „@“ fehlt die Tabelle „u_fahrer“"},
        {test::testData("ohne_telefon.mdb"),
         "In der Tabelle „u_fahrer“ der Datenbank „@“ fehlt die Spalte „Telefon“"},
        {test::testData("telefon_zahl.mdb"), "Die Spalte „Telefon“ der Tabelle „u_fahrer“ in „@“ "
                                             "hat den Typ Zahl (Long Integer), erwartet ist Text"},
        {test::testData("geburtstag_text.mdb"),
         "Die Spalte „Geburtstag“ der Tabelle „u_fahrer“ in „@“ hat den Typ Text, erwartet ist "
         "Datum/Uhrzeit"},
        {truncated, "Die Datenbank „@“ ist beschädigt: Sie ist unvollständig: 50000 Bytes sind "
                    "keine ganze Zahl von Seiten zu 4096 Bytes"},
    };
    for (const auto& [path, message] : cases) {
        std::string expected = message;
        expected.replace(expected.find('@'), 1, path);
        const Composed composed = compose(path, {2026, 12, 11});
        EXPECT_EQ(composed.failure, expected);
        EXPECT_EQ(composed.kind, FailureKind::other) << path;
        EXPECT_EQ(composed.list, "") << path;
    }
}

TEST(BirthdayList, FilesThatAreNoDatabaseFailNamingTheFile) {
    test::TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {dir.write("leer.mdb", ""), "Die Datenbank „@“ ist leer"},
        {dir.write("text.mdb", "Personalnummer;Vorname;Nachname\r\n"),
         "Die Datei „@“ ist keine Access-Datenbank"},
        {dir.write("kurz.mdb", std::string("\x00\x01\x00\x00Standard Jet", 16)),
         "Die Datenbank „@“ ist beschädigt: Sie ist unvollständig (nur 16 Bytes)"},
    };
    for (const auto& [path, message] : cases) {
        std::string expected = message;
        expected.replace(expected.find('@'), 1, path);
        const Composed composed = compose(path, {2026, 12, 11});
        EXPECT_EQ(composed.failure, expected);
        EXPECT_EQ(composed.list, "");
    }
}

// A copy cut short anywhere either fails naming the file or, when the cut only took pages the
// list does not need, gives the whole list: never a crash, never a part of the list.
TEST(BirthdayList, TruncatedCopiesFailNamingTheFileOrGiveTheWholeList) {
    test::TempDir dir;
    for (const char* file : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string whole = test::readFile(test::testData(file));
        std::vector<std::size_t> cuts;
        for (std::size_t page = 1; page * 4096 < whole.size(); ++page) {
            cuts.push_back(page * 4096);
        }
        for (const std::size_t odd : {std::size_t{30}, std::size_t{2048}, std::size_t{4097},
                                      whole.size() / 2 + 3, whole.size() - 1}) {
            cuts.push_back(odd);
        }
        int failed = 0;
        for (const std::size_t cut : cuts) {
            const std::string path = dir.write("kaputt.mdb", whole.substr(0, cut));
            const Composed composed = compose(path, {2026, 12, 11});
            if (composed.failure.empty()) {
                EXPECT_EQ(composed.list, december11) << file << " cut at " << cut;
            } else {
                ++failed;
                EXPECT_NE(composed.failure.find(quoted(path)), std::string::npos)
                    << file << " cut at " << cut << ": " << composed.failure;
                EXPECT_EQ(composed.list, "") << file << " cut at " << cut;
            }
            if (cut % 4096 != 0) {
                EXPECT_NE(composed.failure.find("unvollständig"), std::string::npos)
                    << file << " cut at " << cut << ": " << composed.failure;
            }
        }
        EXPECT_GT(failed, static_cast<int>(cuts.size()) / 2) << file;
    }
}

// The rows of u_fahrer on the data page that holds them: where each row lies, by the name in it.
struct DataPage {
    std::size_t offset = 0; // of the page in the file
    std::size_t abel = 0;   // row numbers
    std::size_t mueller = 0;
};

std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

DataPage findRows(const std::string& file) {
    const std::string abel("A\0b\0e\0l\0", 8);
    const std::string mueller("M\0\xFC\0l\0l\0e\0r\0", 12);
    for (std::size_t page = 0; page + 4096 <= file.size(); page += 4096) {
        if (file[page] != 1) {
            continue;
        }
        DataPage found{page, 0, 0};
        const std::size_t rows = get16(file, page + 12);
        int seen = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            const std::size_t start = get16(file, page + 14 + 2 * row) & 0x1FFF;
            const std::size_t end = row == 0 ? 4096 : get16(file, page + 12 + 2 * row) & 0x1FFF;
            const std::string content = file.substr(page + start, end - start);
            if (content.find(abel) != std::string::npos) {
                found.abel = row;
                ++seen;
            }
            if (content.find(mueller) != std::string::npos) {
                found.mueller = row;
                ++seen;
            }
        }
        if (seen == 2) {
            return found;
        }
    }
    throw std::runtime_error("no data page with Abel and Müller");
}

void setFlags(std::string& file, const DataPage& page, std::size_t row, int flags) {
    const std::size_t at = page.offset + 14 + 2 * row;
    const int entry = get16(file, at) | flags;
    file[at] = static_cast<char>(entry & 0xFF);
    file[at + 1] = static_cast<char>(entry >> 8);
}

std::uint32_t fahrerDefinition(const std::string& file);

// Access counts the rows of a table in its definition (Jet 4: 4 bytes at 16), one less for each
// row deleted.
void countRows(std::string& file, int change) {
    const std::size_t at = fahrerDefinition(file) * 4096 + 16;
    const auto rows = static_cast<std::uint32_t>(static_cast<int>(get16(file, at)) + change);
    file[at] = static_cast<char>(rows & 0xFF);
    file[at + 1] = static_cast<char>(rows >> 8);
}

// Access marks a deleted row in the page's offset table and leaves its bytes. A row that grew
// and moved keeps its place, which then holds the row number and page of its content; the
// content is marked so that a scan passes over it where it lies.
TEST(BirthdayList, DeletedRowsAreLeftOutAndMovedRowsFollowed) {
    test::TempDir dir;
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string original = test::readFile(test::testData(name));
        const DataPage page = findRows(original);

        std::string deleted = original;
        setFlags(deleted, page, page.abel, 0x8000);
        countRows(deleted, -1);
        const Composed withoutAbel = compose(dir.write(name, deleted), {2026, 12, 11});
        EXPECT_EQ(withoutAbel.list, entries({
                                        "J\xFCrgen M\xFCller (089 123456): 46 Jahre",
                                        "Neumann (0221 55555): 25 Jahre",
                                        "Klaus Zimmermann (0171 2345678): 60 Jahre",
                                    }))
            << name << ": " << withoutAbel.failure;

        // Müller's place now points at Abel's content, which counts only through it.
        std::string moved = original;
        const std::size_t place =
            page.offset + (get16(moved, page.offset + 14 + 2 * page.mueller) & 0x1FFF);
        const std::size_t pageNumber = page.offset / 4096;
        moved[place] = static_cast<char>(page.abel);
        moved[place + 1] = static_cast<char>(pageNumber & 0xFF);
        moved[place + 2] = static_cast<char>((pageNumber >> 8) & 0xFF);
        moved[place + 3] = static_cast<char>((pageNumber >> 16) & 0xFF);
        setFlags(moved, page, page.mueller, 0x4000);
        setFlags(moved, page, page.abel, 0x8000);
        countRows(moved, -1); // Müller's content is gone
        const Composed abelOnce = compose(dir.write(name, moved), {2026, 12, 11});
        EXPECT_EQ(abelOnce.list, entries({
                                     "Petra Abel (030 998877): 35 Jahre",
                                     "Neumann (0221 55555): 25 Jahre",
                                     "Klaus Zimmermann (0171 2345678): 60 Jahre",
                                 }))
            << name << ": " << abelOnce.failure;
    }
}

// Every object in MSysObjects carries a blob of properties (signature "MR2", then records, each
// starting with its length); the list needs none of them. A record of length 0 in each, which
// kept libmdb's reader of the catalog going round while it ate memory, leaves the list as it is.
TEST(BirthdayList, DamagedPropertiesOfTheObjectsDoNotMatter) {
    test::TempDir dir;
    const std::string signature("MR2\0", 4);
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        std::string file = test::readFile(test::testData(name));
        int blobs = 0;
        for (std::size_t at = file.find(signature); at != std::string::npos;
             at = file.find(signature, at + 1)) {
            file.replace(at + 4, 4, std::string(4, '\0'));
            ++blobs;
        }
        ASSERT_GE(blobs, 4) << name;
        const Composed composed = compose(dir.write(name, file), {2026, 12, 11});
        EXPECT_EQ(composed.failure, "") << name;
        EXPECT_EQ(composed.list, december11) << name;
    }
}

constexpr std::size_t pageSize = 4096;

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    return get16(bytes, at) | std::uint32_t{get16(bytes, at + 2)} << 16;
}

void put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// Text as a Jet 4 file keeps it: UCS-2, little-endian.
std::string ucs2(std::string_view ascii) {
    std::string text;
    for (const char c : ascii) {
        text += c;
        text += '\0';
    }
    return text;
}

// Where a row lies in a Jet 4 file: the first row, on a data page of the table whose
// definition is on page `table`, that holds the text.
struct RowPlace {
    std::size_t page = 0;  // number
    std::size_t start = 0; // offsets in the file
    std::size_t end = 0;
};

RowPlace rowHolding(const std::string& file, std::uint32_t table, std::string_view text) {
    const std::string wanted = ucs2(text);
    for (std::size_t page = 0; (page + 1) * pageSize <= file.size(); ++page) {
        const std::size_t at = page * pageSize;
        if (file[at] != 1 || get32(file, at + 4) != table) {
            continue;
        }
        for (std::size_t row = 0; row < get16(file, at + 12); ++row) {
            const std::size_t start = get16(file, at + 14 + 2 * row) & 0x1FFF;
            const std::size_t end = row == 0 ? pageSize : get16(file, at + 12 + 2 * row) & 0x1FFF;
            if (file.substr(at + start, end - start).find(wanted) != std::string::npos) {
                return {page, at + start, at + end};
            }
        }
    }
    throw std::runtime_error("no row holds " + std::string(text));
}

// The page of the definition of u_fahrer, and the entry of one of its columns (Jet 4).
std::uint32_t fahrerDefinition(const std::string& file) {
    for (std::uint32_t page = 3; (page + 1) * pageSize <= file.size(); ++page) {
        if (file[page * pageSize] == 2 &&
            file.substr(page * pageSize, pageSize).find(ucs2("Vorname")) != std::string::npos) {
            return page;
        }
    }
    throw std::runtime_error("no definition of u_fahrer");
}

std::size_t columnEntry(const std::string& file, std::uint32_t definition, std::string_view name) {
    const std::size_t at = definition * pageSize;
    const std::size_t columns = get16(file, at + 45);
    const std::size_t entries = at + 63 + 12 * get32(file, at + 51);
    std::size_t names = entries + 25 * columns;
    for (std::size_t i = 0; i < columns; ++i) {
        const std::size_t length = get16(file, names);
        if (file.substr(names + 2, length) == ucs2(name)) {
            return entries + 25 * i;
        }
        names += 2 + length;
    }
    throw std::runtime_error("no column " + std::string(name));
}

// The catalog of tables is read from MSysObjects: a table's row there names it, its kind
// (Type) and the page of its definition (Id).
TEST(BirthdayList, TheCatalogNamesKindAndPageOfTheTable) {
    test::TempDir dir;
    // The row of u_fahrer begins with the column count (2 bytes), then Id (4), ParentId (4)
    // and Type (2).
    constexpr std::size_t id = 2;
    constexpr std::size_t type = 10;
    struct CatalogCase {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        std::string failure; // @: the path
    };
    const CatalogCase cases[] = {
        {"a linked table", type, 6,
         "Die Tabelle „u_fahrer“ in „@“ ist mit einer anderen Datenbank verknüpft; verknüpfte "
         "Tabellen kann das Programm nicht lesen"},
        {"a query", type, 5, "In der Datenbank „@“ fehlt die Tabelle „u_fahrer“"},
        {"the definition beyond the end", id, 0x00123456,
         "Die Datenbank „@“ ist beschädigt: Die Definition der Tabelle „u_fahrer“ liegt auf "
         "Seite 1193046 hinter dem Ende der Datei; sie ist zu kurz"},
    };
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string original = test::readFile(test::testData(name));
        const RowPlace catalogRow = rowHolding(original, 2, "u_fahrer");
        for (const CatalogCase& c : cases) {
            std::string file = original;
            if (c.offset == type) {
                put16(file, catalogRow.start + c.offset, c.value);
            } else {
                put32(file, catalogRow.start + c.offset, c.value);
            }
            const std::string path = dir.write(name, file);
            const Composed composed = compose(path, {2026, 12, 11});
            std::string expected = c.failure;
            if (!expected.empty()) {
                expected.replace(expected.find('@'), 1, path);
            }
            EXPECT_EQ(composed.failure, expected) << name << ", " << c.what;
            EXPECT_EQ(composed.list, expected.empty() ? december11 : "") << name << ", " << c.what;
        }
    }
}

// A Memo column keeps a text that does not fit in its row in rows of pages of long values; the
// row holds 12 bytes instead: length and flags (0x80: the text follows, 0x40: it is one row of
// another page, none: it is a chain of rows, each beginning with the page and row of the next),
// then the page and row where it lies. Here Telefon is made a Memo column, Fischer's value
// such a head, and a page of long values is added to the file.
TEST(BirthdayList, MemoTextsAreReadFromWhereTheyLieOrFailNamingTheColumn) {
    test::TempDir dir;
    struct Part {
        int next; // row on the added page, or -1: the last part
        const char* text;
    };
    struct MemoCase {
        const char* what;
        std::uint32_t head;
        std::uint32_t page; // 0: the added page
        int row;
        std::vector<Part> rows; // of the added page; for a chain, each a part
        std::string telefon;    // the listed number, or
        std::string failure;    // @: the path, #: the added page
    };
    const MemoCase cases[] = {
        {"in the row", 0x80000000 | 6, 0, 0, {}, "1-2", ""},
        {"one row of another page",
         0x40000000 | 22,
         0,
         0,
         {{-1, "0391 1234-5"}},
         "0391 1234-5",
         ""},
        {"a chain of two rows", 22, 0, 1, {{-1, "1234-5"}, {0, "0391 "}}, "0391 1234-5", ""},
        {"a chain with a part without text",
         22,
         0,
         0,
         {{0, ""}},
         "",
         "Ein Text der Spalte „Telefon“ hat einen leeren Teil auf Seite #"},
        {"a chain going round",
         0x10000,
         0,
         0,
         {{0, "0391 "}},
         "",
         "Ein Text der Spalte „Telefon“ verweist im Kreis"},
        {"a row the page does not hold",
         22,
         0,
         3,
         {{-1, "0391 1234-5"}},
         "",
         "Ein Text der Spalte „Telefon“ liegt nicht in Zeile 3 der Seite #"},
        {"a page beyond the end",
         22,
         100000,
         0,
         {},
         "",
         "Ein Text der Spalte „Telefon“ liegt auf Seite 100000 hinter dem Ende der Datei; sie "
         "ist zu kurz"},
    };
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        std::string original = test::readFile(test::testData(name));
        const std::uint32_t definition = fahrerDefinition(original);
        const std::size_t telefon = columnEntry(original, definition, "Telefon");
        original[telefon] = 0x0C;
        // Fischer's row ends in the offsets of its variable-length values (last first), their
        // number and a null mask of one byte.
        const RowPlace fischer = rowHolding(original, definition, "Fischer");
        const std::size_t value =
            fischer.start +
            get16(original, fischer.end - 3 - 2 * (get16(original, telefon + 7) + 1));
        const auto added = static_cast<std::uint32_t>(original.size() / pageSize);
        for (const MemoCase& c : cases) {
            std::string file = original;
            const std::uint32_t page = c.page == 0 ? added : c.page;
            put32(file, value, c.head);
            if ((c.head & 0x80000000) != 0) {
                // Fischer's number has 9 characters: 18 bytes, 6 of them behind the head.
                file.replace(value + 4, 8, std::string(8, '\0'));
                file.replace(value + 12, 6, ucs2("1-2"));
            } else {
                put32(file, value + 4, page << 8 | static_cast<std::uint32_t>(c.row));
            }
            std::string longValues(pageSize, '\0');
            longValues[0] = 1;
            longValues[1] = 1;
            longValues.replace(4, 4, "LVAL");
            put16(longValues, 12, static_cast<std::uint32_t>(c.rows.size()));
            std::size_t end = pageSize;
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                std::string content = ucs2(c.rows[i].text);
                if ((c.head & 0x40000000) == 0) {
                    std::string link(4, '\0');
                    if (c.rows[i].next >= 0) {
                        put32(link, 0, added << 8 | static_cast<std::uint32_t>(c.rows[i].next));
                    }
                    content = link + content;
                }
                end -= content.size();
                longValues.replace(end, content.size(), content);
                put16(longValues, 14 + 2 * i, static_cast<std::uint32_t>(end));
            }
            file += longValues;

            const std::string path = dir.write(name, file);
            const Composed composed = compose(path, {2028, 2, 29});
            std::string expected;
            if (!c.failure.empty()) {
                expected = "In der Tabelle „u_fahrer“ der Datenbank „@“ ist eine Zeile nicht "
                           "lesbar und fehlt in der Liste: die Zeile von Maria Fischer ist "
                           "beschädigt: " +
                           c.failure;
                expected.replace(expected.find('@'), 1, path);
                if (const auto at = expected.find('#'); at != std::string::npos) {
                    expected.replace(at, 1, std::to_string(added));
                }
            }
            EXPECT_EQ(composed.failure, expected) << name << ", " << c.what;
            // Her row alone is missing.
            EXPECT_EQ(composed.list,
                      expected.empty()
                          ? entries({("Maria Fischer (" + c.telefon + "): 40 Jahre").c_str()})
                          : "Keine Geburtstage am heutigen Tag.\r\n")
                << name << ", " << c.what;
        }
    }
}

// When no file lies at the configured path, the file of the same name beside the program is
// opened; a file at the configured path wins.
TEST(BirthdayList, FileMissingAtItsPathIsOpenedFromBesideTheProgram) {
    test::TempDir program;
    test::TempDir elsewhere;
    const std::string beside =
        program.write("belegschaft.mdb", test::readFile(test::testData("belegschaft.mdb")));
    const std::string configured = elsewhere / "daten/belegschaft.mdb";

    EXPECT_EQ(mdb::AccessEmployees(configured, program.path()).path(), beside);
    const Composed composed = compose(configured, {2026, 12, 11}, program.path());
    EXPECT_EQ(composed.failure, "");
    EXPECT_EQ(composed.list, december11);

    elsewhere.write("daten/belegschaft.mdb", test::readFile(test::testData("ohne_telefon.mdb")));
    const Composed configuredWins = compose(configured, {2026, 12, 11}, program.path());
    EXPECT_NE(configuredWins.failure.find("fehlt die Spalte „Telefon“"), std::string::npos)
        << configuredWins.failure;
}

// A database that cannot be had is an input missing; its message names the last path tried.
TEST(BirthdayList, DatabaseFoundNowhereFailsNamingTheLastPathTried) {
    test::TempDir program;
    const std::string besideOnly = program / "belegschaft.mdb";
    const std::string locked = program.write("gesperrt.mdb", "");
    ::chmod(locked.c_str(), 0);
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/nirgends/personal/belegschaft.mdb", program.path(),
         "Die Datenbank „/nirgends/personal/belegschaft.mdb“ fehlt, und auch " +
             quoted(besideOnly) + " (neben dem Programm) wurde nicht gefunden"},
        // Configured beside the program: there is no second place to look.
        {besideOnly, program.path(),
         "Die Datenbank " + quoted(besideOnly) + " wurde nicht gefunden"},
        {program.path(), "",
         "Die Datenbank " + quoted(program.path()) + " ist ein Verzeichnis, keine Datei"},
        {locked, "",
         ::geteuid() == 0 ? ""
                          : "Die Datenbank " + quoted(locked) +
                                " kann nicht geöffnet werden: Zugriff verweigert"},
    };
    for (const auto& [configured, programDirectory, message] : cases) {
        if (message.empty()) {
            continue; // root reads any file
        }
        const Composed composed = compose(configured, {2026, 12, 11}, programDirectory);
        EXPECT_EQ(composed.failure, message);
        EXPECT_EQ(composed.kind, FailureKind::inputMissing) << configured;
        EXPECT_EQ(composed.list, "");
    }
}

// Files written by another Access writer: on 3 March Olga Bleibt, Paul Weg and Rita Wächst were
// added in this order; then Paul Weg's row was deleted, and Rita's grew in an update and moved
// to a later page, its old place pointing there.
TEST(BirthdayList, DeletedAndMovedRowsOfAnAccessWriter) {
    for (const char* file : {"zeilen.mdb", "zeilen.accdb"}) {
        const Composed composed = compose(test::testData(file), {2027, 3, 3});
        EXPECT_EQ(composed.failure, "") << file;
        EXPECT_EQ(composed.list, entries({"Olga Bleibt (0172 1): 56 Jahre",
                                          "Rita-Josefine Margarethe Anneliese W\xE4"
                                          "chst (0172 3 / Zentrale 100-199): 54 Jahre"}))
            << file;

        // Rita stands where she was written, right behind Olga, not where her row lies now.
        std::vector<std::string> names;
        mdb::AccessEmployees(test::testData(file), "")
            .employees(
                [](const PickFields&) { return true; },
                [&](Employee&& employee) { names.push_back(employee.lastName.value_or("")); });
        const auto olga = std::find(names.begin(), names.end(), "Bleibt");
        ASSERT_NE(olga, names.end()) << file;
        ASSERT_NE(olga + 1, names.end()) << file;
        EXPECT_EQ(olga[1], "W\xC3\xA4"
                           "chst")
            << file;
        EXPECT_EQ(std::count(names.begin(), names.end(),
                             "W\xC3\xA4"
                             "chst"),
                  1)
            << file;
        EXPECT_EQ(std::count(names.begin(), names.end(), "Weg"), 0) << file;
        EXPECT_NE(names.back(), "W\xC3\xA4"
                                "chst")
            << file;
    }
}

// A page lost (zeroed, as a hole an interrupted copy leaves) or overwritten (all bits set) may
// leave the list as it was, when nothing of it lay there, or fail; it never gives another list
// without a failure. The failure names the file; it comes after the rows that could be read.
TEST(BirthdayList, EveryPageZeroedOrOverwrittenGivesTheWholeListOrAFailure) {
    test::TempDir dir;
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string original = test::readFile(test::testData(name));
        const std::size_t dataPage = findRows(original).offset / pageSize;
        const std::size_t pages = original.size() / pageSize;
        std::size_t failed = 0;
        for (std::size_t page = 0; page < pages; ++page) {
            for (const char fill : {'\0', '\xFF'}) {
                std::string file = original;
                file.replace(page * pageSize, pageSize, std::string(pageSize, fill));
                const std::string path = dir.write(name, file);
                const Composed composed = compose(path, {2026, 12, 11});
                const std::string label = std::string(name) + ", page " + std::to_string(page) +
                                          (fill == 0 ? " zeroed" : " overwritten");
                if (composed.failure.empty()) {
                    EXPECT_EQ(composed.list, december11) << label;
                    EXPECT_NE(page, dataPage) << label;
                } else {
                    ++failed;
                    EXPECT_NE(composed.failure.find(quoted(path)), std::string::npos)
                        << label << ": " << composed.failure;
                }
            }
        }
        EXPECT_GT(failed, std::size_t{4}) << name;
    }
}

// The data page of u_fahrer lost: the table's definition still counts its rows, and its page
// list still names the page.
TEST(BirthdayList, ALostDataPageIsADamagedFileWithAccessRemedy) {
    test::TempDir dir;
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        std::string file = test::readFile(test::testData(name));
        const std::size_t dataPage = findRows(file).offset / pageSize;
        file.replace(dataPage * pageSize, pageSize, std::string(pageSize, '\0'));
        const std::string path = dir.write(name, file);
        const Composed composed = compose(path, {2026, 12, 11});
        EXPECT_EQ(composed.failure,
                  "Die Datenbank " + quoted(path) +
                      " ist beschädigt: Die Seitenliste der Tabelle „u_fahrer“ nennt eine Seite "
                      "(zuerst Seite " +
                      std::to_string(dataPage) +
                      "), die keine Zeilen der Tabelle hält; Zeilen fehlen. Access kann sie mit "
                      "„Komprimieren und Reparieren“ wiederherstellen")
            << name;
        EXPECT_EQ(composed.list, emptyDay) << name;

        // A row the definition counts that no page holds.
        std::string counted = test::readFile(test::testData(name));
        countRows(counted, 1);
        const std::string countedPath = dir.write(name, counted);
        const Composed oneMore = compose(countedPath, {2026, 12, 11});
        EXPECT_EQ(oneMore.failure, "Die Datenbank " + quoted(countedPath) +
                                       " ist beschädigt: Die Tabelle „u_fahrer“ hält laut ihrer "
                                       "Definition 21 Zeilen, gefunden sind 20. Access kann sie "
                                       "mit „Komprimieren und Reparieren“ wiederherstellen")
            << name;
        EXPECT_EQ(oneMore.list, december11) << name;
    }
}

// A byte changed in the definition of the table can give two columns one place in the rows: the
// first names would then show the last names, or the birthdays the date of entry. That is damage.
TEST(BirthdayList, ADefinitionGivingTwoColumnsOnePlaceIsDamage) {
    test::TempDir dir;
    struct PlaceCase {
        const char* what;
        const char* column;
        std::size_t
            field;        // in the column's entry: 5 its number, 7 its variable slot, 21 its offset
        const char* like; // the column whose place it takes
    };
    const PlaceCase cases[] = {
        {"the number of another", "Vorname", 5, "Nachname"},
        {"the variable slot of another", "Vorname", 7, "Nachname"},
        {"fixed bytes of another", "Geburtstag", 21, "Eintritt"},
    };
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string original = test::readFile(test::testData(name));
        const std::uint32_t definition = fahrerDefinition(original);
        for (const PlaceCase& c : cases) {
            std::string file = original;
            put16(file, columnEntry(file, definition, c.column) + c.field,
                  get16(file, columnEntry(file, definition, c.like) + c.field));
            const std::string path = dir.write(name, file);
            const Composed composed = compose(path, {2026, 12, 11});
            EXPECT_EQ(composed.failure, "Die Datenbank " + quoted(path) +
                                            " ist beschädigt: Die Definition der Tabelle "
                                            "„u_fahrer“ gibt zwei Spalten denselben Platz in "
                                            "ihren Zeilen")
                << name << ", " << c.what;
            EXPECT_EQ(composed.list, "") << name << ", " << c.what;
        }
    }
}

// A byte changed in the definition can put a column beyond every row's columns: every row would
// then read as without a first name (or birthday, or aktiv). The list that could be read goes out
// with the failure.
TEST(BirthdayList, AColumnNoRowHasAPlaceForIsNamed) {
    test::TempDir dir;
    struct PlaceCase {
        const char* column;
        std::size_t field; // in the column's entry: 5 its number, 7 its variable slot
        std::string list;
    };
    const std::string lastNames =
        entries({"Abel (030 998877): 35 Jahre", "M\xFCller (089 123456): 46 Jahre",
                 "Neumann (0221 55555): 25 Jahre", "Zimmermann (0171 2345678): 60 Jahre"});
    const PlaceCase cases[] = {
        {"Vorname", 5, lastNames},
        {"Vorname", 7, lastNames},
        {"aktiv", 5, emptyDay},
    };
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        const std::string original = test::readFile(test::testData(name));
        const std::uint32_t definition = fahrerDefinition(original);
        for (const PlaceCase& c : cases) {
            std::string file = original;
            const std::size_t at = columnEntry(file, definition, c.column) + c.field;
            put16(file, at, get16(file, at) | 0x80);
            const std::string path = dir.write(name, file);
            const Composed composed = compose(path, {2026, 12, 11});
            EXPECT_EQ(composed.failure,
                      "Die Datenbank " + quoted(path) +
                          " ist beschädigt: Keine Zeile der Tabelle „u_fahrer“ hat einen Platz für "
                          "die Spalte „" +
                          c.column +
                          "“: Ihre Definition ist beschädigt, oder die Spalte wurde nach allen "
                          "Zeilen angelegt und nie gefüllt. Access kann eine beschädigte Datei "
                          "mit „Komprimieren und Reparieren“ wiederherstellen")
                << name << ", " << c.column << " " << c.field;
            EXPECT_EQ(composed.list, c.list) << name << ", " << c.column << " " << c.field;
        }
    }
}

// A birthday Access cannot hold (after the year 9999, or no number at all) is one row that
// cannot be read: it is named by the employee's name, and the others are listed. A birth date
// after the list's day is listed without an age, with a note.
TEST(BirthdayList, ARowWithAnUnreadableBirthdayIsNamedAndTheOthersListed) {
    test::TempDir dir;
    const auto accessDay = [](const Date& date) {
        return static_cast<double>(daysSinceEpoch(date) + 25569);
    };
    for (const char* name : {"belegschaft.mdb", "belegschaft.accdb"}) {
        std::string file = test::readFile(test::testData(name));
        const std::uint32_t definition = fahrerDefinition(file);
        const std::size_t birthday = get16(file, columnEntry(file, definition, "Geburtstag") + 21);
        const auto setBirthday = [&](std::string_view who, double value) {
            const RowPlace row = rowHolding(file, definition, who);
            const auto bits = std::bit_cast<std::uint64_t>(value);
            put32(file, row.start + 2 + birthday, static_cast<std::uint32_t>(bits));
            put32(file, row.start + 2 + birthday + 4, static_cast<std::uint32_t>(bits >> 32));
        };
        setBirthday("Zimmermann", 1e7);
        setBirthday("M\xFCller", std::numeric_limits<double>::quiet_NaN());
        setBirthday("Abel", accessDay({2079, 12, 11}));
        const std::string path = dir.write(name, file);
        const Composed composed = compose(path, {2026, 12, 11});
        EXPECT_EQ(composed.failure,
                  "In der Tabelle „u_fahrer“ der Datenbank " + quoted(path) +
                      " sind 2 Zeilen nicht lesbar und fehlen in der Liste: die Zeile von Klaus "
                      "Zimmermann hat einen Geburtstag außerhalb der Jahre 100 bis 9999; die Zeile "
                      "von Jürgen Müller hat einen Geburtstag außerhalb der Jahre 100 bis 9999")
            << name;
        EXPECT_EQ(composed.list, entries({"Petra Abel (030 998877): Geburtsdatum 11.12.2079 liegt "
                                          "in der Zukunft, bitte berichtigen",
                                          "Neumann (0221 55555): 25 Jahre"}))
            << name;
    }
}

TEST(AccessDate, WholeDaysCountFromTheThirtiethOfDecember1899) {
    const std::pair<double, Date> cases[] = {
        {0, {1899, 12, 30}},    {1.75, {1899, 12, 31}},    {-1.25, {1899, 12, 29}},
        {-0.5, {1899, 12, 30}}, {60, {1900, 2, 28}},       {61, {1900, 3, 1}},
        {25569, {1970, 1, 1}},  {24452, {1966, 12, 11}},   {32202.5, {1988, 2, 29}},
        {-657434, {100, 1, 1}}, {2958465, {9999, 12, 31}}, {-36522, {1800, 1, 1}},
    };
    for (const auto& [value, date] : cases) {
        EXPECT_EQ(mdb::dateFromAccess(value), date) << value;
    }
    for (const double value : {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(mdb::dateFromAccess(value), std::nullopt) << value;
    }
}

} // namespace
} // namespace wfb
