// SPDX-License-Identifier: GPL-3.0-or-later
#include "installation.h"

#include "system/paths.h"
#include "testdata.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace wfb::test {

// Members are built in declaration order, so dir_ exists before folder_ is derived from it, and
// folder_ before program_. The folder name holds a blank.
Installation::Installation(const std::string& programName)
    : folder_(dir_ / "Mein Programm"), program_(folder_ + "/" + programName) {
    fs::create_directories(folder_);
    // copy_file without options throws if the target exists, so each fixture starts from a new
    // folder.
    fs::copy_file(WFB_PROGRAM, program_);
    fs::copy_file(WFB_GUI_LIBRARY, folder_ + "/wiegenfestbote-gui.so");
    // The recorder is copied as mailer.sh, the name that recorder() returns.
    installRecorder(folder_);
}

std::string Installation::listFile() const {
    // For example, ".../Mein Programm/wiegenfestbote" gives ".../Mein
    // Programm/wiegenfestbote.txt".
    return replaceExtension(program_, ".txt");
}

std::string Installation::script(const std::string& name, const std::string& content) const {
    const std::string file = path(name);
    writeFile(file, content);
    // owner_all grants the owner read, write and execute and clears the group and other bits, so
    // the file can be run.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

void Installation::settings(const std::string& text) const {
    writeFile(replaceExtension(program_, ".ini"), text);
}

void Installation::standardSettings(const std::string& templateContent,
                                    const std::string& recipient,
                                    const std::optional<std::string>& mailer) const {
    writeFile(path("vorlage.txt"), templateContent);
    // overwrite_existing allows standardSettings to be called again in the same installation.
    fs::copy_file(testData("belegschaft.mdb"), path("belegschaft.mdb"),
                  fs::copy_options::overwrite_existing);
    // Values are written unquoted, so the blank in the folder name reaches the program inside
    // absolute paths.
    settings("[DB]\r\nMain=" + path("belegschaft.mdb") +
             "\r\n[Option]\r\ntext=" + path("vorlage.txt") +
             "\r\nMailer=" + mailer.value_or(recorder()) + "\r\nRCPT=" + recipient + "\r\n");
}

ProcessOptions Installation::withoutDisplay() const {
    ProcessOptions options;
    // A nullopt entry removes the variable from the child's environment, so the program finds no
    // display.
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = std::nullopt;
    return options;
}

ProcessOptions atFixedTime(ProcessOptions options, const std::string& when) {
    // libfaketime preloaded into the program itself: no wrapper process stands between the test
    // and the program (one that is killed would leave its semaphore behind).
    options.environment["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    // The "@" form starts the clock at the given time and lets it run on from there.
    options.environment["FAKETIME"] = "@" + when;
    // Only the program's clock is fixed. libfaketime keeps its state in shared memory that the
    // first process removes when it ends; a mailer started detached, which may begin after the
    // program ended, would otherwise fail to set up its clock.
    options.environment["FAKETIME_ONLY_CMDS"] = "wiegenfestbote,wiegenfestbote.exe";
    // It comes before the sanitizer runtime of a sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Any ASAN_OPTIONS already set are kept, and the one switch is appended.
    options.environment["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return options;
}

std::vector<std::string> Installation::command(const std::vector<std::string>& arguments) const {
    // The first argument is the installed copy's path.
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

ProcessResult Installation::run(const std::vector<std::string>& arguments,
                                const ProcessOptions& options) const {
    // Every run gets the default fixed time on top of the caller's options.
    return runProcess(command(arguments), atFixedTime(options));
}

// A call counts only once its "done" marker exists, so a call still in progress is skipped.
// Sorting by the marker's write time puts the oldest first.
std::vector<MailerCall> recordedCalls(const std::string& folder) {
    std::vector<MailerCall> result;
    const fs::path callDir = fs::path(folder) / "calls";
    if (!fs::exists(callDir)) {
        return result;
    }
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator(callDir)) {
        if (fs::exists(entry.path() / "done")) {
            dirs.push_back(entry.path());
        }
    }
    std::sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a / "done") < fs::last_write_time(b / "done");
    });
    for (const auto& dir : dirs) {
        MailerCall call;
        const std::string args = readFile(dir / "args");
        // Arguments are stored separated by NUL bytes: "a\0b\0" gives "a" and "b".
        for (std::size_t start = 0; start < args.size();) {
            const auto end = args.find('\0', start);
            call.arguments.push_back(args.substr(start, end - start));
            start = end + 1;
        }
        // A call without a body file keeps an empty body.
        if (fs::exists(dir / "body")) {
            call.body = readFile(dir / "body");
        }
        result.push_back(std::move(call));
    }
    return result;
}

bool waitForCalls(const std::string& folder, std::size_t count) {
    // The result is that of waitFor, which polls until at least count finished calls are recorded.
    return waitFor([&] { return recordedCalls(folder).size() >= count; });
}

std::string installRecorder(const std::string& folder) {
    const std::string path = folder + "/mailer.sh";
    // The copy throws if mailer.sh is already there.
    fs::copy_file(WFB_RECORDER, path);
    return path;
}

} // namespace wfb::test
