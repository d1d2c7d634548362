// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace wfb {

// The list text (UTF-8, CR LF) as the text widget holds it: one '\n' per line break.
QString toWidgetText(std::string_view listText);

// The widget's raw text (QTextDocument::toRawText, where breaks are paragraph or line
// separators) back to the list text: UTF-8 with CR LF, every character as typed.
std::string fromWidgetText(const QString& rawText);

} // namespace wfb
