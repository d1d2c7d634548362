// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/listencoding.h"

#include "text/codepage.h"
#include "text/utf8.h"

#include <optional>

namespace wfb {

// Windows-1252 is forced for that encoding. Automatic tries it first, and every other case gets
// UTF-8.
std::string listFileBytes(std::string_view text, ListEncoding encoding) {
    if (encoding == ListEncoding::windows1252) {
        return cp1252::fromUtf8(text);
    }
    if (encoding == ListEncoding::automatic) {
        // When some character does not fit, automatic falls through to UTF-8.
        if (std::optional<std::string> bytes = cp1252::fromUtf8IfItFits(text)) {
            return std::move(*bytes);
        }
    }
    std::string bytes(utf8::byteOrderMark);
    bytes += utf8::repaired(text);
    return bytes;
}

} // namespace wfb
