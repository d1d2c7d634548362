// wiegenfestbote-mailer: mails the birthday list that Wiegenfestbote hands over, or puts it in the
// outbox.

#include "check.h"
#include "mailer.h"
#include "system/failure.h"
#include "system/paths.h"

#include <ctime>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    try {
        wfb::mailer::MailerRun run;
        run.executable = wfb::executablePath();
        // /pruefen checks the settings and the server and sends nothing.
        if (argc == 2 && std::string_view(argv[1]) == "/pruefen") {
            return wfb::mailer::checkMailer(run.executable, std::cout) ? 0 : 1;
        }
        if (argc > 1) {
            run.arguments.assign(argv + 1, argv + argc);
        }
        run.now = std::time(nullptr);
        run.unique = wfb::mailer::uniqueMessagePart(run.now);
        wfb::mailer::runMailer(run, std::cout);
        return 0;
    } catch (const wfb::Failure& failure) {
        std::cout.flush();
        std::cerr << "wiegenfestbote-mailer: " << failure.what() << std::endl;
        return 1;
    }
}
