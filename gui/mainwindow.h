#pragma once

#include "app/startup.h"

#include <QWidget>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace wfb {

// The main window: the list text in an editable text area and the "Senden" button. Making it
// runs the start-up; a failure there shows the error box, and the window opens with the list as
// far as the start-up got.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);

    // What the start-up gave: the list as it was composed, the mailer, the recipient, /go.
    const Startup& startup() const { return startup_; }

    // The list text as it stands, the user's edits included (UTF-8, CR LF).
    std::string listText() const;

    QPlainTextEdit* const listEdit;
    QPushButton* const sendButton;

public slots:
    // Sends the list as it stands; a failure shows the error box. Returns whether it went out.
    bool send();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // For /go: sends once the window shows, and closes it unless the send failed.
    void sendAndClose();

private:
    void start();
    void placeOnScreen();
    // The real executable's path, found when first needed.
    const std::string& executable();

    StartupEnvironment environment_;
    Startup startup_;
    bool placed_ = false;
};

} // namespace wfb
