// The window library's entry: the program loads this library and calls it when a window is to
// be shown.

#include "app/report.h"
#include "app/windowlibrary.h"
#include "gui/mainwindow.h"
#include "system/failure.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int wiegenfestboteShowWindow(int argc,
                                                                               char** argv) {
    try {
        // The arguments as the process received them, before Qt takes out the options it knows.
        const std::vector<std::string> arguments(argv, argv + argc);
        QApplication application(argc, argv);
        wfb::MainWindow window({{}, arguments});
        window.show();
        application.exec();
        return 0;
    } catch (...) {
        const wfb::Report report = wfb::reportOf(std::current_exception());
        wfb::reportLine(std::cerr, report.message);
        return wfb::exitStatus(report.kind);
    }
}
