// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <vector>

class QSocketNotifier;

namespace wfb {

class SendJob;

// Drives a send job from Qt's event loop, as runToEnd does from a poll() loop: it watches the
// descriptors and the time the job waits for and lets it go on when one of them is due, never
// blocking the window.
class SendJobDriver : public QObject {
    Q_OBJECT

public:
    SendJobDriver(SendJob& job, QObject* parent = nullptr);
    ~SendJobDriver() override;

    // Lets the job go on now (for its start, and after a stop signal).
    void advance();

signals:
    // The job has finished; emitted once, from the event loop or from advance().
    void finished();

private:
    void watch();
    void unwatch();

    SendJob& job_;
    std::vector<QSocketNotifier*> notifiers_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace wfb
