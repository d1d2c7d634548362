// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/codepage.h"

#include "text/utf8.h"

#include <array>

namespace wfb::cp1252 {
namespace {

// 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char32_t toUnicode(unsigned char byte) {
    // The table index is the byte minus 0x80, so 0x80 reads high[0] and 0x9F reads high[31]. Every
    // other byte is its own code point, for example 0xE4 gives U+00E4.
    return byte >= 0x80 && byte <= 0x9F ? high[byte - 0x80] : byte;
}

std::optional<unsigned char> fromUnicode(char32_t character) {
    // ASCII and 0xA0–0xFF map to themselves. Any other character is looked up in the 32-entry
    // table by a linear search.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<unsigned char>(character);
    }
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (high[i] == character) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

// The length of the run of ASCII bytes at pos: they stand for themselves both ways, and large
// templates are mostly such runs.
std::size_t asciiRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) {
        ++end;
    }
    return end - pos;
}

std::string toUtf8(std::string_view bytes) {
    std::string out;
    // Every input byte yields at least one output byte, so the input size is a lower bound for the
    // result.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t run = asciiRun(bytes, pos);
        out.append(bytes.substr(pos, run));
        pos += run;
        if (pos < bytes.size()) {
            // The post-increment consumes exactly one non-ASCII byte. Every byte has a character,
            // so this conversion cannot fail.
            utf8::append(out, toUnicode(static_cast<unsigned char>(bytes[pos++])));
        }
    }
    return out;
}

std::optional<std::string> fromUtf8IfItFits(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t run = asciiRun(utf8, pos);
        out.append(utf8.substr(pos, run));
        pos += run;
        // The break is needed because utf8::next reads s[pos] before any bounds check, so it must
        // never be called at the end of the text.
        if (pos == utf8.size()) {
            break;
        }
        // A sequence that is not valid UTF-8, or a character that has no byte, makes the whole
        // result nothing.
        const auto c = utf8::next(utf8, pos);
        const auto b = c ? fromUnicode(*c) : std::nullopt;
        if (!b) {
            return std::nullopt;
        }
        out += static_cast<char>(*b);
    }
    return out;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        // next always advances pos by at least one byte, so the loop ends on any input. For
        // example, E4 41 becomes '?' followed by 'A', because the non-continuation 0x41 is left
        // for the next call.
        const auto c = utf8::next(utf8, pos);
        const auto b = c ? fromUnicode(*c) : std::nullopt;
        out += b ? static_cast<char>(*b) : replacement;
    }
    return out;
}

} // namespace wfb::cp1252
