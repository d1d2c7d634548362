// SPDX-License-Identifier: GPL-3.0-or-later
// Wiegenfestbote: tells a company each morning whose birthday it is, and mails the list.

#include "app/program.h"
#include "app/report.h"
#include "system/failure.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    try {
        return wfb::runProgram(argc, argv);
    } catch (...) {
        const wfb::Report report = wfb::reportOf(std::current_exception());
        wfb::reportLine(std::cerr, report.message);
        return wfb::exitStatus(report.kind);
    }
}
