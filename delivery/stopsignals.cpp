// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/stopsignals.h"

#include "system/failure.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wfb {
namespace {

// The order matches before_, whose slot i keeps the handler replaced for stopSignals[i].
constexpr int stopSignals[3] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end for the handler; -1 while no StopSignals lives.
volatile sig_atomic_t signalPipe = -1;

// Runs in signal context, so it only writes one byte and puts errno back, since write may change
// it under the interrupted code.
extern "C" void noteSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (signalPipe >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(signalPipe, &number, 1);
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals() {
    int ends[2];
    // A non-blocking pipe keeps the handler from blocking when the pipe is full, dropping further
    // signals then, and lets take() return at once when it is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw Failure("Die Signale zum Beenden können nicht abgefangen werden: " +
                      systemReason(errno));
    }
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    // The write end is published before any handler is installed, so a signal right after
    // sigaction already finds the pipe.
    signalPipe = write_.get();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets interrupted slow system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(stopSignals[i], &action, &before_[i]);
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i) {
        ::sigaction(stopSignals[i], &before_[i], nullptr);
    }
    // The earlier handlers are back by now; a noteSignal still running sees -1 and writes nothing.
    signalPipe = -1;
}

int StopSignals::take() {
    unsigned char number = 0;
    ssize_t n;
    do {
        n = ::read(read_.get(), &number, 1);
    } while (n < 0 && errno == EINTR);
    // An empty pipe (EAGAIN) or any other failed read gives 0, which is no signal number.
    return n == 1 ? number : 0;
}

} // namespace wfb
