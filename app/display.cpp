// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/display.h"

#include "system/failure.h"

#include <cstdlib>
#include <dlfcn.h>

namespace wfb {
namespace {

// Gives nullptr both when the variable is unset and when it is set to an empty string, so callers
// treat the two alike.
const char* variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A system library loaded for one question and let go again.
class Library {
public:
    // A failed dlopen leaves handle_ null; the object is still usable and find then yields
    // nullptr.
    explicit Library(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    // Returns nullptr when the library did not load or lacks the symbol, so one null check covers
    // both cases.
    template <typename Function>
    Function* find(const char* name) const {
        return handle_ != nullptr ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

// Keeps empty parts: "a;;b" gives "a", "", "b", and "" gives one empty part. Callers must skip the
// empty parts themselves.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // On the last part, end is npos; substr clamps the length to the rest of the string.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace

bool xDisplayAnswers() {
    if (variable("DISPLAY") == nullptr) {
        return false;
    }
    // An incomplete type only: the pointer is passed back to libxcb and never dereferenced here.
    struct Connection;
    // An X server resets itself when its last client leaves, and refuses connections for a
    // moment while it does: a connection that answered stays open until the program ends, so
    // that the window's own connection does not arrive in that moment. The library stays loaded
    // with it.
    static Connection* kept = nullptr;
    if (kept != nullptr) {
        return true;
    }
    // Loaded by hand rather than through Library, because a connection that succeeds keeps the
    // library loaded and it is never closed.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        return false;
    }
    auto* connect =
        reinterpret_cast<Connection* (*)(const char*, int*)>(::dlsym(xcb, "xcb_connect"));
    auto* hasError =
        reinterpret_cast<int (*)(Connection*)>(::dlsym(xcb, "xcb_connection_has_error"));
    auto* disconnect = reinterpret_cast<void (*)(Connection*)>(::dlsym(xcb, "xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
        ::dlclose(xcb);
        return false;
    }
    // Null arguments let libxcb read the display from DISPLAY and skip reporting the screen
    // number.
    Connection* connection = connect(nullptr, nullptr);
    if (connection != nullptr && hasError(connection) == 0) {
        kept = connection;
        return true;
    }
    // A failed connection is released and the library unloaded, so a later call tries again from
    // scratch.
    if (connection != nullptr) {
        disconnect(connection);
    }
    ::dlclose(xcb);
    return false;
}

// Unlike the X case, the connection is closed right away, and the Library destructor unloads the
// library on every return.
bool waylandDisplayAnswers() {
    struct Display;
    const Library wayland("libwayland-client.so.0");
    auto* connect = wayland.find<Display*(const char*)>("wl_display_connect");
    auto* disconnect = wayland.find<void(Display*)>("wl_display_disconnect");
    if (connect == nullptr || disconnect == nullptr) {
        return false;
    }
    Display* display = connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    disconnect(display);
    return true;
}

DisplayChoice possibleWindowPlatforms() {
    DisplayChoice choice;
    if (const char* platform = variable("QT_QPA_PLATFORM")) {
        for (const std::string& entry : split(platform, ';')) {
            // "xcb:foo" yields "xcb"; an entry without a colon is kept whole, because find returns
            // npos.
            const std::string name = entry.substr(0, entry.find(':'));
            if (name.empty()) {
                continue;
            }
            if (name == "xcb"                 ? xDisplayAnswers()
                : name.starts_with("wayland") ? waylandDisplayAnswers()
                                              : true) {
                // The entry is stored with its options, so what is pushed back onto
                // QT_QPA_PLATFORM keeps them.
                choice.platforms.push_back(entry);
            }
        }
        // The reason quotes the whole variable, not the single entries that failed.
        if (choice.platforms.empty()) {
            choice.reason = std::string("die in QT_QPA_PLATFORM genannte Qt-Plattform ") +
                            quoted(platform) + " keinen Bildschirm erreicht, der antwortet";
        }
        return choice;
    }
    const char* wayland = variable("WAYLAND_DISPLAY");
    const char* x = variable("DISPLAY");
    // Wayland is pushed first, so it is tried before X when both answer.
    if (wayland != nullptr && waylandDisplayAnswers()) {
        choice.platforms.push_back("wayland");
    }
    if (x != nullptr && xDisplayAnswers()) {
        choice.platforms.push_back("xcb");
    }
    if (!choice.platforms.empty()) {
        return choice;
    }
    if (wayland == nullptr && x == nullptr) {
        choice.reason = "weder DISPLAY noch WAYLAND_DISPLAY gesetzt ist";
    } else {
        std::string named;
        if (x != nullptr) {
            named = "der Bildschirm " + quoted(x) + " (DISPLAY)";
        }
        if (wayland != nullptr) {
            named += (named.empty() ? "der Bildschirm " : " und der Bildschirm ") +
                     quoted(wayland) + " (WAYLAND_DISPLAY)";
        }
        // The verb follows the count: plural when both displays were named, singular when only one
        // was.
        choice.reason =
            named + (x != nullptr && wayland != nullptr ? " nicht antworten" : " nicht antwortet");
    }
    return choice;
}

} // namespace wfb
