// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <sql.h>
#include <string>
#include <string_view>

namespace wfb::odbc {

// Text as ODBC's wide functions take and give it: UTF-16 in SQLWCHAR units (16 bits with
// unixODBC).
using WideString = std::basic_string<SQLWCHAR>;

// UTF-8 to UTF-16. A byte that is no part of valid UTF-8 is taken as the Windows-1252 character
// it stands for, as a settings file written on Windows holds them.
WideString toWide(std::string_view utf8);

// UTF-16 to UTF-8; half of a surrogate pair becomes U+FFFD.
std::string toUtf8(const SQLWCHAR* text, std::size_t units);
inline std::string toUtf8(const WideString& text) {
    return toUtf8(text.data(), text.size());
}

} // namespace wfb::odbc
