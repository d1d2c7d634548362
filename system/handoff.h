// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace wfb {

// How our mailer tells the program that started it that the list can no longer be lost: stored
// whole in its queue, put in its outbox, or sent. The program names a descriptor in this
// environment variable (the write end of a pipe it reads); the mailer writes handoffLine to it,
// once, the moment the message is safe — long before it ends, which may take minutes with a slow
// server — and then closes it. A mailer that is not ours never writes it: then only its exit
// status 0 counts as the list taken.
inline constexpr std::string_view handoffVariable = "WIEGENFESTBOTE_UEBERGABE_FD";
inline constexpr std::string_view handoffLine = "taken\n";

} // namespace wfb
