// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sendjobdriver.h"

#include "delivery/sendjob.h"

#include <QSocketNotifier>

#include <algorithm>

namespace wfb {

SendJobDriver::SendJobDriver(SendJob& job, QObject* parent) : QObject(parent), job_(job) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SendJobDriver::advance);
}

SendJobDriver::~SendJobDriver() {
    unwatch();
}

void SendJobDriver::advance() {
    if (done_) {
        return;
    }
    job_.advance();
    if (job_.finished()) {
        done_ = true;
        unwatch();
        timer_.stop();
        emit finished();
        return;
    }
    watch();
}

void SendJobDriver::unwatch() {
    // Given up with deleteLater(): one may be the sender of the signal being handled.
    for (QSocketNotifier* notifier : notifiers_) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifiers_.clear();
}

void SendJobDriver::watch() {
    // Made anew each time: a pipe that has reached its end is closed by the job, and its number
    // may come back for another file.
    unwatch();
    const SendJob::Waits waits = job_.waits();
    for (const int fd : waits.descriptors) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SendJobDriver::advance);
        notifiers_.push_back(notifier);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        waits.due - std::chrono::steady_clock::now());
    timer_.start(std::clamp<std::chrono::milliseconds>(
        left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), std::chrono::hours(1)));
}

} // namespace wfb
