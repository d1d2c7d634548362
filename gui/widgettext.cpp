// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgettext.h"

#include "text/utf8.h"

namespace wfb {

// Each CR LF pair and each lone CR becomes one '\n', and a lone '\n' is kept as it is. For
// example, "a\r\nb\rc" gives "a\nb\nc". The bytes are decoded as UTF-8 only once the whole text is
// built.
QString toWidgetText(std::string_view listText) {
    std::string text;
    text.reserve(listText.size());
    for (std::size_t i = 0; i < listText.size(); ++i) {
        if (listText[i] == '\r') {
            if (i + 1 < listText.size() && listText[i + 1] == '\n') {
                ++i;
            }
            text += '\n';
        } else {
            text += listText[i];
        }
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string fromWidgetText(const QString& rawText) {
    std::string text;
    // The extra room allows for growth: each break becomes two bytes and each non-ASCII character
    // becomes several.
    text.reserve(static_cast<std::size_t>(rawText.size()) + 64);
    const QChar* characters = rawText.constData();
    for (qsizetype i = 0; i < rawText.size(); ++i) {
        const QChar c = characters[i];
        // All three kinds of break the widget can hold become the list's CR LF.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n')) {
            text += "\r\n";
        } else if (c.isHighSurrogate() && i + 1 < rawText.size() &&
                   characters[i + 1].isLowSurrogate()) {
            // A complete surrogate pair is joined into one code point, and both halves are
            // consumed by the extra ++i.
            utf8::append(text, QChar::surrogateToUcs4(c, characters[i + 1]));
            ++i;
        } else if (c.isSurrogate()) {
            text += '?'; // half of a pair: no character
        } else {
            utf8::append(text, c.unicode());
        }
    }
    return text;
}

} // namespace wfb
