#include "gui/mainwindow.h"

#include "delivery/listencoding.h"
#include "delivery/sendlist.h"
#include "gui/errorbox.h"
#include "gui/widgettext.h"
#include "system/paths.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>

namespace wfb {
namespace {

// Outer frame of the window, in pixels at 96 dots per inch.
constexpr int windowWidth = 541;
constexpr int windowHeight = 390;

} // namespace

MainWindow::MainWindow(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent), listEdit(new QPlainTextEdit(this)),
      sendButton(new QPushButton(QStringLiteral("Senden"), this)),
      environment_(std::move(environment)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Wiegenfestbote"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(windowWidth, windowHeight);

    listEdit->setObjectName(QStringLiteral("listEdit"));
    listEdit->setGeometry(10, 15, 401, 331);
    listEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    listEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setGeometry(420, 25, 75, 25);
    sendButton->setAutoDefault(false);
    sendButton->setDefault(false);
    connect(sendButton, &QPushButton::clicked, this, &MainWindow::send);

    setTabOrder(listEdit, sendButton);
    listEdit->setFocus();

    runHandler(this, [this] { start(); });
    listEdit->setPlainText(toWidgetText(startup_.list.whole()));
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

bool MainWindow::send() {
    return runHandler(this, [this] {
        sendList(listFileBytes(listText(), startup_.encoding), startup_.mailer, startup_.recipient,
                 executable(), startup_.sender);
        recordHandOff(startup_);
    });
}

void MainWindow::sendAndClose() {
    // Closing while the window is still being shown would cut its showing short: the close
    // follows as soon as the event loop runs. A failed send leaves the window open.
    if (send()) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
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
    resize(windowWidth - frameWidth, windowHeight - frameHeight);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - windowWidth) / 2,
             area.top() + (area.height() - windowHeight) / 2);
    }
}

} // namespace wfb
