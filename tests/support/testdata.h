// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wfb::test {

// A file of the project's test data (tests/data): the employee databases.
inline std::string testData(std::string_view name) {
    return std::string(WFB_TEST_DATA) + "/" + std::string(name);
}

// The entry lines of 11 December 2026 in belegschaft.mdb and .accdb (Windows-1252), in the
// list's order: Brandt is inactive, Neumann has no first name.
inline const std::vector<std::string>& december11Lines() {
    static const std::vector<std::string> lines = {
        "Petra Abel (030 998877): 35 Jahre",
        "J\xFCrgen M\xFCller (089 123456): 46 Jahre",
        "Neumann (0221 55555): 25 Jahre",
        "Klaus Zimmermann (0171 2345678): 60 Jahre",
    };
    return lines;
}

// Those lines as they follow a template that ends with a line break: each with an empty line.
inline std::string december11List() {
    std::string list;
    for (const std::string& line : december11Lines()) {
        list += line + "\r\n\r\n";
    }
    return list;
}

} // namespace wfb::test
