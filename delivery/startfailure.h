// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace wfb {

// Why a program could not be started, in words a person understands: the system's reason for
// the errno value of exec, and what lies behind it, found by looking at the file. A script whose
// interpreter is missing (ENOENT for a file that is there) names the interpreter of its first line
// and says when that line ends in CR LF; a file of no known format (ENOEXEC) says whether it is a
// program for another machine or a script without "#!"; a refusal (EACCES) says whether the file
// lacks the right to be run, lies on a file system mounted "noexec", or names an interpreter that
// cannot be run. A program name without a slash is looked up on the PATH first.
std::string whyNotStarted(const std::string& program, int error);

// What exec would say to the program file at path without running it, for a check that must
// not say "ok" where a send fails: 0 when it would start, as far as the file shows; ENOENT for a
// script whose interpreter is not there (a CR at the end of its "#!" line included) or a program
// whose loader is missing; EACCES for a file or interpreter that may not be run or lies on a file
// system mounted "noexec"; ENOEXEC for a file of no known format.
int predictedStartError(const std::string& path);

} // namespace wfb
