// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings.h"

#include <string>
#include <string_view>

namespace wfb {

// The bytes of the list file for the list text (UTF-8, CR LF): Windows-1252, as the list has
// always been written, when every character fits and for ListEncoding::windows1252 ('?' for
// those that do not); otherwise UTF-8 behind its byte-order mark, so that no reader takes it
// for Windows-1252.
std::string listFileBytes(std::string_view text, ListEncoding encoding);

} // namespace wfb
