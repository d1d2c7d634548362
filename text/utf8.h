// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8, the program's text inside: the list, the names, the template once read.
namespace wfb::utf8 {

// The byte-order mark that opens a UTF-8 file written so that no reader mistakes it.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Decodes one character at pos and moves pos past it; nothing for an invalid sequence (an
// overlong form, a surrogate, a value above U+10FFFF, a stray or missing continuation byte),
// pos then having moved past the bytes looked at, at least one.
std::optional<char32_t> next(std::string_view text, std::size_t& pos);

// Appends the character's UTF-8 form.
void append(std::string& out, char32_t character);

// The character that stands for what is no character: half of a surrogate pair, an odd byte.
inline constexpr char32_t replacementCharacter = 0xFFFD;

// Appends the character's UTF-16 form: one unit, or a surrogate pair above U+FFFF.
void appendUtf16(std::u16string& out, char32_t character);

// UTF-16 units as UTF-8; half of a surrogate pair becomes U+FFFD.
std::string fromUtf16(std::u16string_view units);

// Whether the bytes are valid UTF-8 throughout.
bool isValid(std::string_view bytes);

// The bytes with every invalid sequence replaced by '?': valid UTF-8.
std::string repaired(std::string_view bytes);

} // namespace wfb::utf8
