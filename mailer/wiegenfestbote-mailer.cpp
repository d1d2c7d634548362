// SPDX-License-Identifier: GPL-3.0-or-later
// wiegenfestbote-mailer: mails the birthday list that Wiegenfestbote hands over, or puts it in the
// outbox.

#include "arguments.h"
#include "check.h"
#include "mailer.h"
#include "system/failure.h"
#include "system/paths.h"
#include "system/secrets.h"

#include <csignal>
#include <ctime>
#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    // A program that stopped listening (to the handoff line, to stdout) must not end the send:
    // a write to it fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        wfb::mailer::MailerRun run;
        run.executable = wfb::executablePath();
        if (argc > 1) {
            run.arguments.assign(argv + 1, argv + argc);
        }
        // /pruefen checks the settings and the server and sends nothing.
        if (const auto arguments = wfb::mailer::parseArguments(run.arguments); arguments.check) {
            return wfb::mailer::checkMailer(run.executable, arguments.senderAddress,
                                            arguments.recipients, std::cout)
                       ? wfb::exitSuccess
                       : wfb::exitFailure;
        }
        run.now = std::time(nullptr);
        run.unique = wfb::mailer::uniqueMessagePart(run.now);
        const auto outcome = wfb::mailer::runMailer(run);
        if (!outcome.line.empty()) {
            // What the mailer says on stdout passes the same redaction as its failures.
            std::cout << wfb::redacted(outcome.line) << std::endl;
        }
        for (const auto& problem : outcome.problems) {
            std::cerr << "wiegenfestbote-mailer: " << wfb::redacted(problem) << std::endl;
        }
        return outcome.status;
    } catch (...) {
        const wfb::Report report = wfb::reportOf(std::current_exception());
        std::cout.flush();
        std::cerr << "wiegenfestbote-mailer: " << report.message << std::endl;
        return wfb::exitStatus(report.kind);
    }
}
