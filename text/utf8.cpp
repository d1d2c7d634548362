// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/utf8.h"

namespace wfb::utf8 {

std::optional<char32_t> next(std::string_view s, std::size_t& pos) {
    // Precondition: pos < s.size(). pos moves past the lead byte even when the sequence fails, so
    // callers always make progress.
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    // Leads 0xC0–0xDF start 2-byte sequences, 0xE0–0xEF 3-byte and 0xF0–0xF7 4-byte. Stray
    // continuation bytes (0x80–0xBF) and 0xF8 and above fall through to nothing.
    if ((lead & 0xE0) == 0xC0) {
        length = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < length; ++i) {
        // A byte that is not a continuation byte is not consumed, so the next call starts at it.
        if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
    }
    // least rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
    // above U+10FFFF are rejected as well.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return c;
}

// The character is not checked; values above 0x10FFFF or surrogates are encoded as given.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600. Its top ten bits are 0x3D, giving D83D, and
        // its low ten bits are 0x200, giving DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

std::string fromUtf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char32_t c = units[at];
        // A high surrogate is joined only when a low surrogate follows it. A lone surrogate of
        // either kind becomes replacementCharacter.
        if (c >= 0xD800 && c < 0xDC00 && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] < 0xE000) {
            append(out, 0x10000 + ((c - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
            continue;
        }
        append(out, c >= 0xD800 && c < 0xE000 ? replacementCharacter : c);
    }
    return out;
}

bool isValid(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        // ASCII bytes are stepped over without decoding them.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
        } else if (!next(bytes, pos)) {
            return false;
        }
    }
    return true;
}

std::string repaired(std::string_view bytes) {
    // Valid input is copied unchanged. Otherwise each failed sequence becomes one '?', and the
    // bytes next consumed for it are dropped.
    if (isValid(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (next(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += '?';
        }
    }
    return out;
}

} // namespace wfb::utf8
