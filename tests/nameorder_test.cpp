// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/nameorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wfb {
namespace {

// names may be missing (nullopt); order lists, for each place in the sorted result, the index of
// the name in names.
struct OrderCase {
    const char* what;
    std::vector<SortName> names;
    std::vector<std::size_t> order;
};

// Worked example: {"becker", "Adler", "BRANDT"} gives {1, 0, 2}, that is Adler, becker, BRANDT,
// with case ignored. In "missing names first" the two nullopt entries keep their order (1, 3),
// then "" (2), then "A" (0).
TEST(AccessTextOrder, SortsAsAccessSortsText) {
    const OrderCase cases[] = {
        {"case does not count", {"becker", "Adler", "BRANDT"}, {1, 0, 2}},
        {"umlauts and accents next to their base letter",
         {"Ostermann", "Öztürk", "Oberst", "Pohl", "Olé"},
         {2, 4, 0, 1, 3}},
        {"ß right after ss", {"Weiß", "Weiss", "Weir", "Weist"}, {2, 1, 0, 3}},
        {"a prefix sorts under its own letter", {"Zeller", "van Dyke", "Adler"}, {2, 1, 0}},
        {"missing names first, then empty ones",
         {"A", std::nullopt, "", std::nullopt},
         {1, 3, 2, 0}},
        {"equal names keep their order", {"müller", "Müller", "MÜLLER", "Abel"}, {3, 0, 1, 2}},
        {"one name", {"Z"}, {0}},
        {"none", {}, {}},
    };
    // The what text names the case whose order differs.
    for (const OrderCase& c : cases) {
        EXPECT_EQ(accessTextOrder(c.names), c.order) << c.what;
    }
}

// Pairs of last names in Access's order: the first stands before the second, whichever comes
// first in the table.
struct OrderPair {
    const char* what;
    const char* earlier;
    const char* later;
};

// Each pair is checked in both input orders. A sort that merely kept the input order, or one that
// was reversed, fails one of the two checks.
TEST(AccessTextOrder, PassesOverHyphensAndApostrophesWhileTheLettersDecide) {
    const OrderPair pairs[] = {
        {"letters after the hyphen decide", "Meyerhof", "Meyer-Lansky"},
        {"letters after the hyphen decide (second)", "Müllerbach", "Müller-Zeh"},
        {"hyphen between letters that come first anyway", "Schmidt-Bauer", "Schmidtke"},
        {"double name against its first part", "Lange", "Lange-Müller"},
        {"apostrophe passed over", "Obermann", "O'Brien"},
        {"apostrophe passed over (second)", "O'Brien", "Obst"},
        {"apostrophe in the middle", "D'Angelo", "Dankwart"},
        {"equal letters: without the hyphen first", "Langemüller", "Lange-Müller"},
        {"equal letters: without the apostrophe first", "OBrien", "O'Brien"},
        {"equal letters, case aside: without the hyphen first", "coop", "Co-op"},
        {"equal letters, both with a hyphen: where it stands", "Co-op", "Coo-p"},
        {"a blank before a letter", "Le Blanc", "Leblanc"},
        {"a blank before a letter (prefix)", "van Dyke", "Vandenberg"},
        {"a blank counts, a hyphen does not", "Meyer Lansky", "Meyer-Lansky"},
        {"a full stop before a letter", "St. Clair", "Stabler"},
        {"a blank before a digit", "Bauer 2", "Bauer2"},
        {"a digit before a letter", "Bauer2", "Bauera"},
        {"umlaut next to its base letter", "Mueller", "Müller"},
        {"umlaut among its base letter", "Ostermann", "Öztürk"},
        {"umlaut before the next letter", "Öztürk", "Pohl"},
        {"case does not count", "becker", "Bender"},
        {"case does not count with a hyphen", "meyerhof", "MEYER-LANSKY"},
    };
    // inOrder must come out unchanged as {0, 1} and reversed must come out as {1, 0}, so the
    // earlier name wins from either position.
    for (const OrderPair& pair : pairs) {
        const std::vector<SortName> inOrder{pair.earlier, pair.later};
        const std::vector<SortName> reversed{pair.later, pair.earlier};
        EXPECT_EQ(accessTextOrder(inOrder), (std::vector<std::size_t>{0, 1})) << pair.what;
        EXPECT_EQ(accessTextOrder(reversed), (std::vector<std::size_t>{1, 0})) << pair.what;
    }
}

// Meyer-Lansky (1) and meyer-lansky (3) come before the O names because M sorts before O. Within
// each pair, which differs only in case, the input order is kept: 1 before 3, 0 before 2.
TEST(AccessTextOrder, NamesEqualButForCaseKeepTheirOrderWithHyphensToo) {
    const std::vector<SortName> names{"o'brien", "Meyer-Lansky", "O'Brien", "meyer-lansky"};
    EXPECT_EQ(accessTextOrder(names), (std::vector<std::size_t>{1, 3, 0, 2}));
}

} // namespace
} // namespace wfb
