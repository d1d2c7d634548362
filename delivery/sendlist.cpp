#include "delivery/sendlist.h"

#include "delivery/startdetached.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"

#ifndef WFB_SENDER
#error "WFB_SENDER must name the sender address"
#endif

namespace wfb {

std::string_view senderAddress() {
    return WFB_SENDER;
}

std::string listFilePath(const std::string& executable) {
    return replaceExtension(executable, ".txt");
}

std::vector<std::string> mailerArguments(const std::string& listFile, const std::string& recipient,
                                         std::string_view sender) {
    const std::string from(sender.empty() ? senderAddress() : sender);
    return {
        "/s:Geburtstage des Tages", "/b:" + listFile, "/e:" + from, "/n:" + from,
        "/to:" + recipient,         "/sofort",
    };
}

void sendList(std::string_view wholeText, const std::string& mailer, const std::string& recipient,
              const std::string& executable, std::string_view sender) {
    const std::string listFile = listFilePath(executable);
    if (const FileError error = replaceWholeFile(listFile, wholeText)) {
        throw Failure("Die Listendatei " + quoted(listFile) +
                      " kann nicht geschrieben werden: " + error.reason);
    }
    startDetached(mailer, mailerArguments(listFile, recipient, sender));
}

} // namespace wfb
