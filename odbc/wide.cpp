// SPDX-License-Identifier: GPL-3.0-or-later
#include "odbc/wide.h"

#include "text/codepage.h"
#include "text/utf8.h"

namespace wfb::odbc {

WideString toWide(std::string_view text) {
    // A byte that starts no valid sequence stands for itself alone, whatever follows it.
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (const auto c = utf8::next(text, pos)) {
            utf8::appendUtf16(units, *c);
        } else {
            utf8::appendUtf16(units, cp1252::toUnicode(static_cast<unsigned char>(text[start])));
            pos = start + 1;
        }
    }
    return WideString(units.begin(), units.end());
}

std::string toUtf8(const SQLWCHAR* text, std::size_t units) {
    return utf8::fromUtf16(std::u16string(text, text + units));
}

} // namespace wfb::odbc
