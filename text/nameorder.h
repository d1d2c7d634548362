// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// A name to be put in order: UTF-8 text, or nothing where the name is missing.
using SortName = std::optional<std::string_view>;

// The order in which Access sorts text ("word sort", as Windows sorts), for the names given:
//   - German rules at secondary strength: case does not count, a letter with an accent or umlaut
//     comes right after its base letter, so "Öztürk" stands among the O;
//   - hyphens and apostrophes are passed over while the letters decide ("Meyer-Lansky" after
//     "Meyerhof", "O'Brien" among the Ob); between names whose letters are equal they count,
//     and the name without them comes first;
//   - blanks and all other characters count as they stand, before letters and digits
//     ("Le Blanc" before "Leblanc");
//   - missing names first, and equal names in the order given.
// Returns the positions of the names in that order. Throws a Failure when the collation rules
// cannot be loaded.
std::vector<std::size_t> accessTextOrder(std::span<const SortName> names);

// The order for when Access's cannot be had: missing names first, the others by the bytes of
// their UTF-8 text with the letters a to z taken as A to Z (umlauts and other letters beyond
// ASCII after Z), equal names in the order given. Needs no library.
std::vector<std::size_t> simpleTextOrder(std::span<const SortName> names);

// The ICU library accessTextOrder loads its collation from, from now on: a test names one that
// cannot be loaded. Empty: the one the program was built with.
void useCollationLibrary(std::string library);

} // namespace wfb
