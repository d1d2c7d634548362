// wiegenfestbote-mailer: mails the birthday list that Wiegenfestbote hands over, or puts it in the
// outbox.

#include "mailer.h"
#include "system/failure.h"
#include "system/paths.h"
#include "system/secrets.h"

#include <ctime>
#include <exception>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    // What the mailer says on stdout passes the same redaction as its failures.
    std::ostringstream said;
    const auto sayIt = [&] { std::cout << wfb::redacted(said.str()) << std::flush; };
    try {
        wfb::mailer::MailerRun run;
        run.executable = wfb::executablePath();
        if (argc > 1) {
            run.arguments.assign(argv + 1, argv + argc);
        }
        run.now = std::time(nullptr);
        run.unique = wfb::mailer::uniqueMessagePart(run.now);
        wfb::mailer::runMailer(run, said);
        sayIt();
        return 0;
    } catch (...) {
        sayIt();
        std::cerr << "wiegenfestbote-mailer: " << wfb::reportOf(std::current_exception()).message
                  << std::endl;
        return 1;
    }
}
