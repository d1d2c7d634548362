// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/sendlist.h"

#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"

#ifndef WFB_SENDER
#error "WFB_SENDER must name the sender address"
#endif

namespace wfb {
namespace {} // namespace

std::string_view senderAddress() {
    return WFB_SENDER;
}

std::string listFilePath(const std::string& executable) {
    return replaceExtension(executable, ".txt");
}

std::vector<std::string> mailerArguments(const std::string& listFile, const std::string& recipient,
                                         std::string_view sender) {
    // An empty sender, the default, falls back to the address built in at build time; a sender
    // from the settings replaces it in both the address and the name argument.
    const std::string from(sender.empty() ? senderAddress() : sender);
    // Each value is glued to its option, so a path or recipient with blanks still stays one
    // argument.
    return {
        "/s:Geburtstage des Tages", "/b:" + listFile, "/e:" + from, "/n:" + from,
        "/to:" + recipient,         "/sofort",
    };
}

} // namespace wfb
