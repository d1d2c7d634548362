// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/startup.h"

#include <QWidget>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace wfb {

class SendJob;
class SendJobDriver;

// The main window: the list text in an editable text area, the "Senden" button and, below the
// list, a line that tells how the last send went. Making it runs the start-up; a failure there
// shows the error box, and the window opens with the list as far as the start-up got.
//
// A send is the same send job the run without a window runs (SendJob), driven by the window's
// event loop without ever blocking it; when it has ended the window shows the outcome: the
// success line, or the error box with the mailer's message. Sends of one installation go one
// after the other: a press while another send (of this window or another process) is under way
// waits for it. A list composed on an earlier day than today is sent only once the user has
// chosen to send it as it is or to compose today's list afresh.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the start-up gave: the list as it was composed, the mailer, the recipient, /go.
    const Startup& startup() const { return startup_; }

    // The list text as it stands, the user's edits included (UTF-8, CR LF).
    std::string listText() const;

    // The exit status of the window: that of the failure of the /go send, 0 otherwise.
    int exitStatus() const { return exitStatus_; }
    // Whether a send is under way or waiting.
    bool sending() const;

    QPlainTextEdit* const listEdit;
    QPushButton* const sendButton;
    QLabel* const statusLine;

public slots:
    // Sends the list as it stands. Returns false when it failed at once (the error box was
    // shown); the mailer's outcome follows when it has ended.
    bool send();
    // The program was asked to end (SIGTERM, SIGHUP, SIGINT): the window goes out of sight,
    // sends not yet begun are dropped, a running send is followed until its list is handed off
    // (the day remembered) or its mailer has ended, and then the program ends. Failures go to
    // stderr then, since nobody is there to see a box.
    void stopRequested(int signal);

signals:
    // A send has ended, well or not.
    void sendFinished(bool succeeded);

protected:
    void showEvent(QShowEvent* event) override;
    // Closed while a send asked for is still to go or its mailer runs: the window goes out of
    // sight and closes once the sends have ended, so that each still goes out with its text and
    // the installation's lock is held until its mailer has ended. A failure still shows its box.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // For /go: sends once the window shows, and closes it after the send went out.
    void sendAndClose();

private:
    struct Request {
        std::string text;
        bool closeAfter = false; // the /go send
    };
    // The user's choice for a list of an earlier day.
    enum class OldListChoice { asItIs, afresh, cancel };

    void start();
    void placeOnScreen();
    // The real executable's path, found when first needed.
    const std::string& executable();
    // Starts the oldest waiting request when no send of the window runs.
    void startNext();
    void finish();
    void failed(const Request& request, const std::string& message, int status);
    // Whether the list was composed on an earlier day than today.
    bool listIsOld() const;
    OldListChoice askAboutOldList();
    // Composes today's list afresh into the window; false when that failed (box shown).
    bool composeAfresh();
    void endProgram();

    StartupEnvironment environment_;
    Startup startup_;
    bool placed_ = false;
    bool closeWhenSent_ = false; // closed while sending: close once the sends have ended
    int exitStatus_ = 0;
    std::size_t failures_ = 0;
    int stoppedBy_ = 0; // the stop signal received

    std::deque<Request> waiting_;
    std::unique_ptr<SendJob> job_;
    std::unique_ptr<SendJobDriver> driver_;
    Request current_;
};

} // namespace wfb
