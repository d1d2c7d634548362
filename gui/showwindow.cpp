// SPDX-License-Identifier: GPL-3.0-or-later
// The window library's entry: the program loads this library and calls it when a window is to
// be shown.

#include "app/report.h"
#include "app/windowlibrary.h"
#include "delivery/stopsignals.h"
#include "gui/mainwindow.h"
#include "system/failure.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QSocketNotifier>

#include <dlfcn.h>
#include <iostream>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int wiegenfestboteShowWindow(int argc,
                                                                               char** argv) {
    try {
        // The arguments as the process received them, before Qt takes out the options it knows.
        const std::vector<std::string> arguments(argv, argv + argc);
        QApplication application(argc, argv);
        // Caught from here on: ended while its mailer runs, the window finishes its bookkeeping.
        wfb::StopSignals stops;
        wfb::MainWindow window({{}, arguments});
        QSocketNotifier stopNotifier(stops.descriptor(), QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&] {
            if (const int signal = stops.take()) {
                window.stopRequested(signal);
            }
        });
        window.show();
        application.exec();
        return window.exitStatus();
    } catch (...) {
        const wfb::Report report = wfb::reportOf(std::current_exception());
        wfb::reportLine(std::cerr, report.message);
        return wfb::exitStatus(report.kind);
    }
}

extern "C" __attribute__((visibility("default"))) int
wiegenfestbotePlatformAvailable(const char* platform) {
    // The folders Qt looks for plugins in: those of QT_PLUGIN_PATH, then its own.
    QStringList folders;
    const QByteArray pluginPath = qgetenv("QT_PLUGIN_PATH");
    for (const QByteArray& folder : pluginPath.split(':')) {
        if (!folder.isEmpty()) {
            folders << QString::fromLocal8Bit(folder);
        }
    }
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);

    std::string name(platform);
    name = name.substr(0, name.find(':'));
    // The plugin files by their usual names: libq<name>.so; "wayland" is the generic Wayland
    // plugin (or the EGL one).
    QStringList files = {QStringLiteral("libq%1.so").arg(QString::fromStdString(name))};
    if (name == "wayland") {
        files = {QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")};
    }
    for (const QString& folder : folders) {
        for (const QString& file : files) {
            const QString path = QDir(folder).filePath(QStringLiteral("platforms/") + file);
            if (!QFile::exists(path)) {
                continue;
            }
            // Loaded here to see that everything it needs is there (a library the xcb plugin
            // needs may be missing); Qt finds it loaded when it starts the platform.
            void* plugin = ::dlopen(QFile::encodeName(path).constData(),
                                    RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (plugin != nullptr) {
                ::dlclose(plugin);
                return 1;
            }
        }
    }
    return 0;
}
