// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/inifile.h"

#include "system/failure.h"
#include "system/files.h"
#include "system/secrets.h"
#include "system/strings.h"
#include "text/utf8.h"

namespace wfb {
namespace {

// Line feeds are missing from this set because lines are already split at them; the carriage
// return of a Windows line end is trimmed here.
constexpr std::string_view blanks = " \t\r\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // Once a first non-blank exists, a last one exists too. For example, "  a b " gives "a b".
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Only one pair is removed, and only when both ends hold the same quote character. For example,
// "'x\"" and a lone quote stay as they are.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// UTF-16 text after its byte-order mark, as UTF-8. What is no character (half of a surrogate
// pair, an odd last byte) becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Bytes are read two at a time. For example, little-endian 0x41 0x00 gives the unit 0x0041. An
    // odd last byte is left out of the loop and marked after conversion.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        units += static_cast<char16_t>(littleEndian ? first | second << 8 : first << 8 | second);
    }
    std::string out = utf8::fromUtf16(units);
    if (bytes.size() % 2 != 0) {
        utf8::append(out, utf8::replacementCharacter);
    }
    return out;
}

} // namespace

std::string settingsText(std::string bytes) {
    // Windows Notepad saves "Unicode" as UTF-16 with a byte-order mark, which the profile API
    // reads; newer editors may start UTF-8 with a byte-order mark, which is no part of the first
    // line.
    const std::string_view view = bytes;
    // The mark is left off by substr(2) before the units are read.
    if (view.starts_with("\xFF\xFE")) {
        return utf16ToUtf8(view.substr(2), true);
    }
    if (view.starts_with("\xFE\xFF")) {
        return utf16ToUtf8(view.substr(2), false);
    }
    if (view.starts_with(utf8::byteOrderMark)) {
        // Only the mark goes; invalid UTF-8 stays as raw bytes for the reader and toWide to
        // handle.
        bytes.erase(0, utf8::byteOrderMark.size());
    }
    return bytes;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    // An absent file leaves the bytes empty, so the text is empty and every read returns its
    // default.
    if (const FileError error = readWholeFile(path_, bytes, maxTextFileSize);
        error && !error.absent) {
        throw Failure("Die Einstellungsdatei " + quoted(path_) +
                          " kann nicht gelesen werden: " + error.reason,
                      FailureKind::inputMissing);
    }
    text_ = settingsText(std::move(bytes));
    // The passwords are registered before the first read, so no later message can show one.
    keepPasswordsSecret();
}

IniFile IniFile::fromText(std::string text) {
    IniFile file;
    file.text_ = settingsText(std::move(text));
    file.keepPasswordsSecret();
    return file;
}

// Every line is scanned, in any section or none. Each value is cut to maxValueLength, as read cuts
// it, so the registered secret matches what read hands out.
void IniFile::keepPasswordsSecret() const {
    const std::string_view text = text_;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto line = trim(text.substr(start, end - start));
        // When the last line has no line feed, start goes past the size and the loop ends.
        start = end + 1;
        const auto equals = line.find('=');
        if (equals != std::string_view::npos &&
            equalIgnoringCase(trim(line.substr(0, equals)), "Pass")) {
            const auto value = unquote(trim(line.substr(equals + 1)));
            keepSecret(value.substr(0, maxValueLength));
        }
    }
}

std::string IniFile::read(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const {
    const std::string_view text = text_;
    // The state goes from before, while no matching section has been met, to inside the first
    // matching one, to after once the next header closes it. A second section with the same name
    // is therefore never searched.
    enum { before, inside, after } state = before;
    for (std::size_t start = 0; start < text.size() && state != after;) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto line = trim(text.substr(start, end - start));
        start = end + 1;

        // A line that starts with '[' but has no ']' is no header and is treated as an ordinary
        // line. The name lies between '[' and the last ']'.
        if (line.starts_with('[')) {
            const auto close = line.rfind(']');
            if (close != std::string_view::npos) {
                // Any header ends the section, even one with the same name.
                if (state == inside) {
                    state = after;
                } else if (equalIgnoringCase(trim(line.substr(1, close - 1)), section)) {
                    state = inside;
                }
                continue;
            }
        }
        if (state != inside) {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos ||
            !equalIgnoringCase(trim(line.substr(0, equals)), key)) {
            continue;
        }
        const auto value = unquote(trim(line.substr(equals + 1)));
        // A cut is noted each time it is read, so reading the same key twice notes it twice.
        if (value.size() > maxValueLength) {
            cut_.push_back({std::string(section), std::string(key), value.size()});
        }
        // The first matching key wins. For example, a 3000-byte value comes back as 2047 bytes,
        // with a note of length 3000.
        return std::string(value.substr(0, maxValueLength));
    }
    return std::string(defaultValue);
}

} // namespace wfb
