// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/checklist.h"

#include "system/failure.h"

#include <exception>

namespace wfb {

// what is taken by value so that the check can append to it; the written line uses the extended
// text, whether the check held or failed.
bool CheckList::check(std::string what, const std::function<void(std::string& what)>& check) {
    try {
        check(what);
    } catch (...) {
        // Any exception, not only a Failure, fails the check, with the message from reportOf.
        failed(what, reportOf(std::current_exception()).message);
        return false;
    }
    out_ << what << ": ok" << std::endl;
    return true;
}

void CheckList::failed(const std::string& what, const std::string& message) {
    out_ << what << ": " << message << std::endl;
    allHold_ = false;
}

} // namespace wfb
