// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/files.h"

#include <csignal>

namespace wfb {

// SIGTERM, SIGHUP and SIGINT, caught while this lives: instead of ending the program at once
// (a logout, a service stop, Ctrl+C while the mailer runs), each is written to a pipe whose read
// end an event loop watches, so that the send under way can finish its bookkeeping first. The
// earlier handlers come back when it goes. One at a time in a process.
class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable once a signal has arrived.
    int descriptor() const { return read_.get(); }
    // The signal that arrived, taken from the pipe; 0 when none is waiting.
    int take();

private:
    FileDescriptor read_;
    FileDescriptor write_;
    struct sigaction before_[3]{};
};

} // namespace wfb
