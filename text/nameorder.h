#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace wfb {

// A name to be put in order: UTF-8 text, or nothing where the name is missing.
using SortName = std::optional<std::string_view>;

// The order in which Access sorts text, for the names given: German rules at secondary strength
// (case does not count, a letter with an accent or umlaut comes right after its base letter, so
// "Öztürk" stands among the O), missing names first, and equal names in the order given.
// Returns the positions of the names in that order. Throws a Failure when the collation rules
// cannot be loaded.
std::vector<std::size_t> accessTextOrder(std::span<const SortName> names);

} // namespace wfb
