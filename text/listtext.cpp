// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/listtext.h"

#include "system/failure.h"
#include "system/files.h"
#include "text/codepage.h"
#include "text/utf8.h"

#include <algorithm>

namespace wfb {

std::string templateText(std::string_view bytes) {
    if (bytes.starts_with(utf8::byteOrderMark)) {
        return utf8::repaired(bytes.substr(utf8::byteOrderMark.size()));
    }
    // Pure ASCII takes the Windows-1252 path, which gives the same bytes. Windows-1252 text that
    // happens to be valid UTF-8 is taken as UTF-8.
    const bool ascii =
        std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && utf8::isValid(bytes)) {
        return std::string(bytes);
    }
    return cp1252::toUtf8(bytes);
}

std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // A CR followed by LF is one break: the LF is skipped so the pair does not turn into
            // two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

void ListText::loadFromFile(const std::string& path) {
    std::string content;
    if (const FileError error = readWholeFile(path, content, maxTextFileSize)) {
        throw Failure("Die Vorlage " + quoted(path) + " kann nicht gelesen werden: " + error.reason,
                      FailureKind::inputMissing);
    }
    // Line breaks are normalised after decoding. This is sound because UTF-8 multibyte sequences
    // never contain the bytes 0x0D or 0x0A.
    text_ = withCrLf(templateText(content));
}

void ListText::appendLine(std::string_view line) {
    // Examples: with "a", appendLine("b") gives "a\r\nb"; with "" or "a\r\n", it gives "b\r\n" or
    // "a\r\nb\r\n".
    if (text_.empty() || text_.ends_with("\r\n")) {
        text_ += line;
        text_ += "\r\n";
    } else {
        text_ += "\r\n";
        text_ += line;
    }
}

} // namespace wfb
