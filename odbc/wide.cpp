#include "odbc/wide.h"

#include "text/codepage.h"

namespace wfb::odbc {
namespace {

void appendUtf16(WideString& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<SQLWCHAR>(0xD800 + (c >> 10));
        out += static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<SQLWCHAR>(c);
    }
}

void appendUtf8(std::string& out, char32_t c) {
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

// The character of a valid UTF-8 sequence at the start of text and its length, or a length of
// zero when there is none.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (first < 0x80) {
        return {first, 1};
    } else if (first >= 0xC2 && first < 0xE0) {
        length = 2, c = first & 0x1F, least = 0x80;
    } else if (first >= 0xE0 && first < 0xF0) {
        length = 3, c = first & 0x0F, least = 0x800;
    } else if (first >= 0xF0 && first < 0xF5) {
        length = 4, c = first & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (text.size() < length) {
        return {0, 0};
    }
    for (std::size_t at = 1; at < length; ++at) {
        if ((byte(at) & 0xC0) != 0x80) {
            return {0, 0};
        }
        c = c << 6 | (byte(at) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        return {0, 0};
    }
    return {c, length};
}

} // namespace

WideString toWide(std::string_view utf8) {
    WideString out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const auto [c, length] = decodeUtf8(utf8);
        if (length == 0) {
            appendUtf16(out, cp1252::toUnicode(static_cast<unsigned char>(utf8[0])));
            utf8.remove_prefix(1);
        } else {
            appendUtf16(out, c);
            utf8.remove_prefix(length);
        }
    }
    return out;
}

std::string toUtf8(const SQLWCHAR* text, std::size_t units) {
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(units);
    for (std::size_t at = 0; at < units; ++at) {
        const char32_t c = text[at];
        if (c >= 0xD800 && c < 0xDC00 && at + 1 < units && text[at + 1] >= 0xDC00 &&
            text[at + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00));
            ++at;
            continue;
        }
        appendUtf8(out, c >= 0xD800 && c < 0xE000 ? replacement : c);
    }
    return out;
}

} // namespace wfb::odbc
