#include "text/nameorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wfb {
namespace {

struct OrderCase {
    const char* what;
    std::vector<SortName> names;
    std::vector<std::size_t> order;
};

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
    for (const OrderCase& c : cases) {
        EXPECT_EQ(accessTextOrder(c.names), c.order) << c.what;
    }
}

} // namespace
} // namespace wfb
