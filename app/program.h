// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace wfb {

// The program: the window where there is a display, the unattended run without one (/go), or
// the message that a display is needed. Returns the exit status; throws what fails before the
// window or the run could report it.
int runProgram(int argc, char** argv);

} // namespace wfb
