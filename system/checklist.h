// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace wfb {

// The lines of /pruefen: one per check, "<what>: ok" or "<what>: <the message a failure would
// give>". A check may add to what it names (a size, a count) before it ends.
class CheckList {
public:
    explicit CheckList(std::ostream& out) : out_(out) {}

    // Runs the check and writes its line. Returns whether it held.
    bool check(std::string what, const std::function<void(std::string& what)>& check);
    // Writes a line for a check that failed without running anything.
    void failed(const std::string& what, const std::string& message);
    // Adds the result of checks made elsewhere (another program's lines).
    void count(bool held) { allHold_ = allHold_ && held; }

    bool allHold() const { return allHold_; }

private:
    std::ostream& out_;
    bool allHold_ = true;
};

} // namespace wfb
