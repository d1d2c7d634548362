// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/windowlibrary.h"

#include "system/failure.h"
#include "system/paths.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

namespace wfb {
namespace {

// Reads and clears the loader's last error through dlerror(); when no error is pending, a fixed
// fallback reason stands in, so the message always ends with some reason.
std::string loaderReason() {
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "unbekannter Grund";
}

} // namespace

// The package check runs first, so a missing file gets the message naming wiegenfestbote-gui
// rather than the loader's own text. RTLD_NOW makes unresolved symbols fail here instead of at the
// first call.
WindowLibrary::WindowLibrary(const std::string& path) {
    expectWindowLibrary(path);
    // Qt's libraries, loaded with this one, stay until the program ends: they hand functions to
    // atexit() and threads that must not outlive their code.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        throw Failure("Das Programmfenster " + quoted(path) +
                      " kann nicht geladen werden: " + loaderReason());
    }
    // Both entries are looked up by their extern "C" names and cast to the declared function
    // types.
    show_ = reinterpret_cast<decltype(show_)>(::dlsym(handle_, "wiegenfestboteShowWindow"));
    available_ =
        reinterpret_cast<decltype(available_)>(::dlsym(handle_, "wiegenfestbotePlatformAvailable"));
    if (show_ == nullptr || available_ == nullptr) {
        // The reason is taken before dlclose(), which could replace the pending error. The handle
        // is closed here because a throwing constructor never reaches the destructor.
        const std::string reason = loaderReason();
        ::dlclose(handle_);
        throw Failure("Das Programmfenster " + quoted(path) +
                      " kann nicht geladen werden: " + reason);
    }
}

WindowLibrary::~WindowLibrary() {
    ::dlclose(handle_);
}

// Asks the library about each platform in the given order and stops at the first it accepts; an
// empty list also yields the empty string.
std::string WindowLibrary::firstAvailable(const std::vector<std::string>& platforms) const {
    for (const std::string& platform : platforms) {
        if (available_(platform.c_str()) != 0) {
            return platform;
        }
    }
    return {};
}

std::string windowLibraryPath(const std::string& executable) {
    const std::string directory = directoryOf(executable);
    // Example: "/usr/bin/wiegenfestbote" gives "/usr/bin/wiegenfestbote-gui.so"; a directory of
    // "/" is dropped to "" so the result starts with one slash, not two.
    return (directory == "/" ? "" : directory) + "/" + windowLibraryName;
}

void expectWindowLibrary(const std::string& path) {
    struct stat info;
    // lstat() counts a dangling symlink as present. Only ENOENT throws; any other stat error is
    // left for dlopen() to report.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        throw Failure("Das Programmfenster " + quoted(path) +
                      " kann nicht geladen werden: Es ist nicht installiert, es kommt mit dem "
                      "Paket wiegenfestbote-gui");
    }
}

} // namespace wfb
