#include "delivery/listencoding.h"

#include "text/codepage.h"
#include "text/utf8.h"

namespace wfb {

std::string listFileBytes(std::string_view text, ListEncoding encoding) {
    const bool asWindows1252 = encoding == ListEncoding::windows1252 ||
                               (encoding == ListEncoding::automatic && cp1252::fits(text));
    if (asWindows1252) {
        return cp1252::fromUtf8(text);
    }
    std::string bytes(utf8::byteOrderMark);
    bytes += utf8::repaired(text);
    return bytes;
}

} // namespace wfb
