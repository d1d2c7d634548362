#pragma once

#include "app/startup.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;

namespace wfb {

class Sending;

// The main window: the list text in an editable text area, the "Senden" button and, below the
// list, a line that tells how the last send went. Making it runs the start-up; a failure there
// shows the error box, and the window opens with the list as far as the start-up got.
//
// A send writes the list file and starts the mailer; the window watches the mailer without ever
// blocking its event loop and, when it has ended, shows the outcome: the success line, or the
// error box with the mailer's message. Sends of one installation go one after the other: a
// press while another send (of this window or another process) is under way waits for it.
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
        std::chrono::steady_clock::time_point asked;
    };

    void start();
    void placeOnScreen();
    // The real executable's path, found when first needed.
    const std::string& executable();
    // Starts the oldest waiting request when the installation's lock is free.
    void startNext();
    // Looks at the running mailer; finishes the send once it has ended.
    void watchMailer();
    void finish(bool timedOut);
    void failed(const Request& request, const std::string& message, int status);
    void stopWatching();
    static void drop(QSocketNotifier*& notifier);

    StartupEnvironment environment_;
    Startup startup_;
    bool placed_ = false;
    bool closeWhenSent_ = false; // closed while sending: close once the sends have ended
    int exitStatus_ = 0;
    std::size_t failures_ = 0;

    std::deque<Request> waiting_;
    std::unique_ptr<Sending> sending_;
    Request current_;
    // Children of the window, given up with deleteLater(): one may be the sender of the signal
    // being handled.
    QSocketNotifier* outNotifier_ = nullptr;
    QSocketNotifier* errNotifier_ = nullptr;
    QSocketNotifier* endNotifier_ = nullptr;
    QTimer lockTimer_;  // asks for the lock again while another send holds it
    QTimer pollTimer_;  // looks for the mailer's end where there is no pidfd
    QTimer limitTimer_; // ends a mailer that hangs
};

} // namespace wfb
