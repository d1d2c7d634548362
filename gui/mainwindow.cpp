#include "gui/mainwindow.h"

#include "delivery/listencoding.h"
#include "delivery/sendlist.h"
#include "gui/errorbox.h"
#include "gui/widgettext.h"
#include "system/failure.h"
#include "system/paths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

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
    statusLine->setFixedHeight(statusHeight);
    statusLine->setTextFormat(Qt::PlainText);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line wraps at the window's edge rather than widening the window; what does not fit
    // even so is in the line's tool tip.
    statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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

    lockTimer_.setInterval(100);
    lockTimer_.setSingleShot(true);
    connect(&lockTimer_, &QTimer::timeout, this, &MainWindow::startNext);
    pollTimer_.setInterval(100);
    connect(&pollTimer_, &QTimer::timeout, this, &MainWindow::watchMailer);
    limitTimer_.setSingleShot(true);
    connect(&limitTimer_, &QTimer::timeout, this, [this] { finish(true); });

    runHandler(this, [this] { start(); });
    listEdit->setPlainText(toWidgetText(startup_.list.whole()));
}

MainWindow::~MainWindow() {
    // A mailer still running goes on by itself, in its own session.
    stopWatching();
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
    return sending_ != nullptr || !waiting_.empty();
}

bool MainWindow::send() {
    waiting_.push_back({listText(), false, std::chrono::steady_clock::now()});
    const std::size_t failedBefore = failures_;
    startNext();
    return failures_ == failedBefore;
}

void MainWindow::sendAndClose() {
    waiting_.push_back({listText(), true, std::chrono::steady_clock::now()});
    startNext();
}

void MainWindow::startNext() {
    while (sending_ == nullptr && !waiting_.empty()) {
        Request request = std::move(waiting_.front());
        std::unique_ptr<SendLock> lock;
        try {
            lock = SendLock::tryTake(directoryOf(executable()));
            if (lock == nullptr) {
                if (std::chrono::steady_clock::now() - request.asked < sendLockWait) {
                    waiting_.front() = std::move(request);
                    statusLine->setText(
                        QStringLiteral("Wartet, bis ein anderer Versand fertig ist …"));
                    lockTimer_.start();
                    return;
                }
                SendLock::waitedTooLong(directoryOf(executable()), sendLockWait);
            }
        } catch (...) {
            waiting_.pop_front();
            const Report report = reportOf(std::current_exception());
            failed(request, report.message, wfb::exitStatus(report.kind));
            continue;
        }
        waiting_.pop_front();
        try {
            sending_ = std::make_unique<Sending>(
                std::move(lock), listFileBytes(request.text, startup_.encoding), startup_.mailer,
                startup_.recipient, executable(), startup_.sender);
        } catch (...) {
            const Report report = reportOf(std::current_exception());
            failed(request, report.message, wfb::exitStatus(report.kind));
            continue;
        }
        current_ = std::move(request);
        MailerProcess* mailer = sending_->mailer();
        if (mailer == nullptr) {
            finish(false);
            continue;
        }
        statusLine->setText(QStringLiteral("Wird gesendet …"));
        statusLine->setToolTip({});
        const auto watch = [this](int fd) {
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, fd] {
                if (sending_ != nullptr && sending_->mailer() != nullptr) {
                    sending_->mailer()->readFrom(fd);
                }
                watchMailer();
            });
            return notifier;
        };
        outNotifier_ = mailer->outFd() >= 0 ? watch(mailer->outFd()) : nullptr;
        errNotifier_ = mailer->errFd() >= 0 ? watch(mailer->errFd()) : nullptr;
        endNotifier_ = nullptr;
        if (mailer->pidFd() >= 0) {
            endNotifier_ = watch(mailer->pidFd());
        } else {
            pollTimer_.start();
        }
        limitTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(mailerTimeLimit));
        // Its end is seen when the event loop runs again, never inside this call: the window
        // that is being shown (/go) is on the screen before a box can come.
    }
    if (closeWhenSent_ && !sending()) {
        // Out of sight already, the window is closed now, and the program ends with it (a window
        // that is hidden when it closes does not end the event loop by itself).
        closeWhenSent_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                close();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }
}

void MainWindow::watchMailer() {
    if (sending_ == nullptr || sending_->mailer() == nullptr) {
        return;
    }
    MailerProcess* mailer = sending_->mailer();
    // A pipe that has reached its end is no longer watched.
    if (mailer->outFd() < 0) {
        drop(outNotifier_);
    }
    if (mailer->errFd() < 0) {
        drop(errNotifier_);
    }
    if (mailer->ended()) {
        finish(false);
    }
}

void MainWindow::drop(QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

void MainWindow::stopWatching() {
    drop(outNotifier_);
    drop(errNotifier_);
    drop(endNotifier_);
    pollTimer_.stop();
    limitTimer_.stop();
}

void MainWindow::finish(bool timedOut) {
    if (sending_ == nullptr) {
        return;
    }
    stopWatching();
    std::unique_ptr<Sending> done = std::move(sending_);
    const Request request = std::move(current_);
    try {
        if (timedOut) {
            done->mailer()->terminate();
            done->hanging(mailerTimeLimit);
        }
        // Sent, or queued by the mailer for a later try: the day of the list is remembered.
        if (done->handedOff()) {
            try {
                recordHandOff(startup_);
            } catch (...) {
                done->checkOutcome(true);
                throw;
            }
        }
        done->checkOutcome(true);
    } catch (...) {
        done.reset(); // the next send may go while the box shows
        const Report report = reportOf(std::current_exception());
        failed(request, report.message, wfb::exitStatus(report.kind));
        startNext();
        return;
    }
    const QString outcome = QString::fromStdString(done->successLine(std::time(nullptr)));
    statusLine->setText(outcome);
    statusLine->setToolTip(outcome);
    done.reset();
    emit sendFinished(true);
    if (request.closeAfter) {
        // Closing while the window is still being shown would cut its showing short: the close
        // follows as soon as the event loop runs.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    startNext();
}

void MainWindow::failed(const Request& request, const std::string& message, int status) {
    ++failures_;
    if (request.closeAfter) {
        exitStatus_ = status;
    }
    statusLine->setText(QStringLiteral("Nicht gesendet."));
    statusLine->setToolTip({});
    showErrorBox(this, message);
    emit sendFinished(false);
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
        statusLine->setFixedHeight(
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
