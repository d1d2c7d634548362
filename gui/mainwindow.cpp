// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/mainwindow.h"

#include "app/report.h"
#include "delivery/sendjob.h"
#include "gui/errorbox.h"
#include "gui/sendjobdriver.h"
#include "gui/widgettext.h"
#include "system/failure.h"
#include "system/paths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace wfb {
namespace {

// Outer frame of the window, in pixels at 96 dots per inch.
constexpr int windowWidth = 541;
constexpr int windowHeight = 390;

// At the opening size the list area stands at (10, 15) and is 401 × 331 pixels, the button at
// (420, 25), 75 × 25; the line below the list takes the rest. The list area takes every pixel
// the window gains.
constexpr int marginLeft = 10, marginTop = 15, marginRight = 46, marginBottom = 8;
constexpr int columnGap = 9, rowGap = 6, buttonTop = 10, statusHeight = 30;
constexpr int listWidth = 401, listHeight = 331, buttonWidth = 75, buttonHeight = 25;

} // namespace

MainWindow::MainWindow(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent), listEdit(new QPlainTextEdit(this)),
      sendButton(new QPushButton(QStringLiteral("Senden"), this)), statusLine(new QLabel(this)),
      environment_(std::move(environment)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Wiegenfestbote"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    listEdit->setObjectName(QStringLiteral("listEdit"));
    listEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Scroll bars where the text is longer or wider than the area: nothing of the list that is
    // about to be sent stays out of sight.
    listEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listEdit->setMinimumSize(100, 60);

    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(buttonWidth, buttonHeight);
    sendButton->setAutoDefault(false);
    sendButton->setDefault(false);
    connect(sendButton, &QPushButton::clicked, this, &MainWindow::send);

    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setMinimumHeight(statusHeight);
    statusLine->setTextFormat(Qt::PlainText);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line wraps at the window's edge rather than widening the window, and takes as many
    // lines as it needs (the list area gives them up): a queued message's path and reason stand
    // whole. Its tool tip holds it too.
    QSizePolicy statusPolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    statusPolicy.setHeightForWidth(true);
    statusLine->setSizePolicy(statusPolicy);
    statusLine->setWordWrap(true);
    statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->addSpacing(buttonTop);
    buttonColumn->addWidget(sendButton);
    buttonColumn->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(marginLeft, marginTop, marginRight, marginBottom);
    grid->setHorizontalSpacing(columnGap);
    grid->setVerticalSpacing(rowGap);
    grid->addWidget(listEdit, 0, 0);
    grid->addLayout(buttonColumn, 0, 1);
    grid->addWidget(statusLine, 1, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    resize(windowWidth, windowHeight);
    grid->activate();

    setTabOrder(listEdit, sendButton);
    listEdit->setFocus();

    runHandler(this, [this] { start(); });
    listEdit->setPlainText(toWidgetText(startup_.list.whole()));
}

MainWindow::~MainWindow() {
    // A mailer still running goes on by itself, in its own session.
    driver_.reset();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (sending()) {
        closeWhenSent_ = true;
        hide();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

const std::string& MainWindow::executable() {
    if (environment_.executable.empty()) {
        environment_.executable = executablePath();
    }
    return environment_.executable;
}

void MainWindow::start() {
    executable();
    runStartup(startup_, environment_);
}

bool MainWindow::sending() const {
    return job_ != nullptr || !waiting_.empty();
}

bool MainWindow::listIsOld() const {
    return startup_.listDay && *startup_.listDay < environment_.today();
}

MainWindow::OldListChoice MainWindow::askAboutOldList() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Wiegenfestbote"),
                    QStringLiteral("Die Liste ist vom %1, heute ist der %2. Soll sie so gesendet "
                                   "werden, wie sie dasteht, oder soll die Liste von heute neu "
                                   "zusammengestellt und gesendet werden?")
                        .arg(QString::fromStdString(isoDate(*startup_.listDay)),
                             QString::fromStdString(isoDate(environment_.today()))),
                    QMessageBox::NoButton, isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("oldListBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* asItIs = box.addButton(QStringLiteral("&So senden"), QMessageBox::AcceptRole);
    asItIs->setObjectName(QStringLiteral("sendAsItIs"));
    QPushButton* afresh =
        box.addButton(QStringLiteral("&Neu zusammenstellen"), QMessageBox::AcceptRole);
    afresh->setObjectName(QStringLiteral("composeAfresh"));
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelSend"));
    box.setDefaultButton(afresh);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == asItIs) {
        return OldListChoice::asItIs;
    }
    return box.clickedButton() == afresh ? OldListChoice::afresh : OldListChoice::cancel;
}

bool MainWindow::composeAfresh() {
    Startup fresh;
    if (!runHandler(this, [&] { runStartup(fresh, environment_); })) {
        // The list in the window, and what the user typed into it, stay.
        return false;
    }
    startup_ = std::move(fresh);
    listEdit->setPlainText(toWidgetText(startup_.list.whole()));
    return true;
}

bool MainWindow::send() {
    if (listIsOld()) {
        switch (askAboutOldList()) {
        case OldListChoice::cancel:
            return true;
        case OldListChoice::afresh:
            if (!composeAfresh()) {
                return false;
            }
            break;
        case OldListChoice::asItIs:
            break;
        }
    }
    waiting_.push_back({listText(), false});
    const std::size_t failedBefore = failures_;
    startNext();
    return failures_ == failedBefore;
}

void MainWindow::sendAndClose() {
    waiting_.push_back({listText(), true});
    startNext();
}

void MainWindow::startNext() {
    if (job_ == nullptr && !waiting_.empty()) {
        current_ = std::move(waiting_.front());
        waiting_.pop_front();
        // "Senden" always sends; /go in the window is the daily run and goes once a day.
        job_ = std::make_unique<SendJob>(
            sendOrderOf(startup_, current_.text, environment_, current_.closeAfter));
        driver_ = std::make_unique<SendJobDriver>(*job_);
        connect(driver_.get(), &SendJobDriver::finished, this, &MainWindow::finish);
        statusLine->setToolTip({});
        driver_->advance();
        if (job_ != nullptr) {
            statusLine->setText(job_->waitingForLock()
                                    ? QStringLiteral("Wartet, bis ein anderer Versand fertig ist …")
                                    : QStringLiteral("Wird gesendet …"));
        }
        return;
    }
    if (closeWhenSent_ && !sending()) {
        // Out of sight already, the window is closed now, and the program ends with it (a window
        // that is hidden when it closes does not end the event loop by itself).
        closeWhenSent_ = false;
        endProgram();
    }
}

void MainWindow::endProgram() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void MainWindow::finish() {
    if (job_ == nullptr) {
        return;
    }
    // The driver may be the sender of the signal being handled.
    driver_.release()->deleteLater();
    const std::unique_ptr<SendJob> done = std::move(job_);
    const Request request = std::move(current_);
    const SendOutcome& outcome = done->outcome();
    if (!outcome.succeeded()) {
        std::string message;
        for (const SendProblem& problem : outcome.problems) {
            message += (message.empty() ? "" : "\n\n") +
                       (outcome.problems.size() > 1 ? boxText(problem.box) : problem.box);
        }
        failed(request, message, outcome.exitStatus());
    } else {
        const QString line = QString::fromStdString(outcome.line);
        statusLine->setText(line);
        statusLine->setToolTip(line);
        emit sendFinished(true);
        if (request.closeAfter && stoppedBy_ == 0) {
            // Closing while the window is still being shown would cut its showing short: the
            // close follows as soon as the event loop runs.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
    if (stoppedBy_ != 0) {
        if (!outcome.line.empty() && outcome.stoppedBy != 0) {
            reportLine(std::cerr, outcome.line);
        }
        exitStatus_ = exitStatus_ != 0 ? exitStatus_ : outcome.exitStatus();
        endProgram();
        return;
    }
    startNext();
}

void MainWindow::stopRequested(int signal) {
    if (stoppedBy_ != 0) {
        return;
    }
    stoppedBy_ = signal;
    hide();
    waiting_.clear();
    if (job_ == nullptr) {
        endProgram();
        return;
    }
    job_->stop(signal);
    driver_->advance();
}

void MainWindow::failed(const Request& request, const std::string& message, int status) {
    ++failures_;
    if (request.closeAfter) {
        exitStatus_ = status;
    }
    statusLine->setText(QStringLiteral("Nicht gesendet."));
    statusLine->setToolTip(QString::fromStdString(boxText(message)));
    emit sendFinished(false);
    if (stoppedBy_ != 0) {
        // Nobody is there to see a box.
        exitStatus_ = status;
        reportLine(std::cerr, message);
        return;
    }
    showErrorBox(this, message);
}

std::string MainWindow::listText() const {
    return fromWidgetText(listEdit->document()->toRawText());
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!placed_) {
        placed_ = true;
        placeOnScreen();
    }
    // Restoring a minimised window shows it again, but only becoming visible sends.
    if (!event->spontaneous() && startup_.autoSend) {
        sendAndClose();
    }
}

// The sizes are those of the outer frame, and the window is centred on its screen.
void MainWindow::placeOnScreen() {
    const int frameWidth = frameGeometry().width() - geometry().width();
    const int frameHeight = frameGeometry().height() - geometry().height();
    const QSize client(windowWidth - frameWidth, windowHeight - frameHeight);
    // The list area opens at its designed size whatever the frame takes: the margin at the right
    // and the line below the list take up the difference.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int right =
            std::max(0, client.width() - marginLeft - listWidth - columnGap - buttonWidth);
        grid->setContentsMargins(marginLeft, marginTop, right, marginBottom);
        statusLine->setMinimumHeight(
            std::max(fontMetrics().height() + 4,
                     client.height() - marginTop - listHeight - rowGap - marginBottom));
    }
    resize(client);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - windowWidth) / 2,
             area.top() + (area.height() - windowHeight) / 2);
    }
}

} // namespace wfb
