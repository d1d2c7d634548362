// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace wfb {

// The text of the main window's list: UTF-8 with CR LF line breaks.
class ListText {
public:
    explicit ListText(std::string text = {}) : text_(std::move(text)) {}

    // Replaces the text with the content of the file, read as templateText reads it; every line
    // break in it (CR LF, CR, LF) becomes CR LF. Throws a Failure naming the file when it cannot be
    // read (its kind: an input missing); the text then stays as it was.
    void loadFromFile(const std::string& path);

    // Adds a line: after the text when it is empty or ends with a line break, otherwise on a line
    // of its own without a break after it.
    void appendLine(std::string_view line);

    const std::string& whole() const { return text_; }

private:
    std::string text_;
};

// A template's bytes as UTF-8: a template that opens with a UTF-8 byte-order mark, or that is
// valid UTF-8 and holds characters beyond ASCII, is UTF-8 (written on Linux; the mark is taken
// off, and invalid sequences after it become '?'); any other is Windows-1252, as the Windows
// machines write it.
std::string templateText(std::string_view bytes);

// The text with every line break (CR LF, CR, LF) turned into CR LF.
std::string withCrLf(std::string_view text);

} // namespace wfb
