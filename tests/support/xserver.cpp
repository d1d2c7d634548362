// SPDX-License-Identifier: GPL-3.0-or-later
#include "xserver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace wfb::test {

namespace {

// Starts Xvfb on a free display; the display number, or nothing when it ended before it took one
// (another server may have taken the same number at the same moment).
std::optional<std::string> startServer(std::unique_ptr<BackgroundProcess>& server) {
    // Xvfb writes the display number it took to the descriptor given with -displayfd.
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string fd = std::to_string(ends[1]);
    server = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    ::close(ends[1]);
    std::string number;
    pollfd p{ends[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
        char buffer[16];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    if (number.find('\n') == std::string::npos) {
        server.reset();
        return std::nullopt;
    }
    return ":" + number.substr(0, number.find('\n'));
}

} // namespace

ProcessOptions XServer::programOptions(const std::string& runtimeDirectory) const {
    ProcessOptions options;
    options.environment["DISPLAY"] = display_;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = std::nullopt;
    options.environment["XDG_RUNTIME_DIR"] = runtimeDirectory;
    // The window's library, and Qt with it, is loaded with dlopen. At the end of such a run,
    // with libfaketime preloaded, LeakSanitizer (GCC 12) stumbles over the dynamic TLS of a
    // thread glib leaves running and ends the program with a fatal error of its own. The
    // window's code is checked for leaks by the window tests, in process.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    options.environment["LSAN_OPTIONS"] =
        std::string(lsan != nullptr ? lsan : "") + ":detect_leaks=0";
    return options;
}

XServer::XServer() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (const auto display = startServer(server_)) {
            display_ = *display;
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

std::string XServer::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.environment["DISPLAY"] = display_;
    options.timeout = std::chrono::seconds(30);
    const ProcessResult result = runProcess(argv, options);
    std::string out = result.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

void XServer::closeWindow(const std::string& window) const {
    // libxcb, loaded for this: the tests need no X development files.
    struct Connection;
    struct Cookie {
        unsigned int sequence;
    };
    struct AtomReply {
        std::uint8_t responseType, pad0;
        std::uint16_t sequence;
        std::uint32_t length, atom;
    };
    struct ClientMessage {
        std::uint8_t responseType, format;
        std::uint16_t sequence;
        std::uint32_t window, type;
        std::uint32_t data[5];
    };
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        throw std::runtime_error("libxcb.so.1 cannot be loaded");
    }
    const auto find = [xcb](const char* name) { return ::dlsym(xcb, name); };
    auto* connect = reinterpret_cast<Connection* (*)(const char*, int*)>(find("xcb_connect"));
    auto* intern =
        reinterpret_cast<Cookie (*)(Connection*, std::uint8_t, std::uint16_t, const char*)>(
            find("xcb_intern_atom"));
    auto* reply = reinterpret_cast<AtomReply* (*)(Connection*, Cookie, void**)>(
        find("xcb_intern_atom_reply"));
    auto* send = reinterpret_cast<Cookie (*)(Connection*, std::uint8_t, std::uint32_t,
                                             std::uint32_t, const char*)>(find("xcb_send_event"));
    auto* flush = reinterpret_cast<int (*)(Connection*)>(find("xcb_flush"));
    auto* disconnect = reinterpret_cast<void (*)(Connection*)>(find("xcb_disconnect"));
    Connection* connection = connect(display_.c_str(), nullptr);
    const auto atom = [&](const char* name) {
        AtomReply* answer = reply(
            connection, intern(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const std::uint32_t value = answer != nullptr ? answer->atom : 0;
        std::free(answer);
        return value;
    };
    ClientMessage message{};
    message.responseType = 33; // XCB_CLIENT_MESSAGE
    message.format = 32;
    message.window = static_cast<std::uint32_t>(std::stoul(window));
    message.type = atom("WM_PROTOCOLS");
    message.data[0] = atom("WM_DELETE_WINDOW");
    send(connection, 0, message.window, 0, reinterpret_cast<const char*>(&message));
    flush(connection);
    disconnect(connection);
    ::dlclose(xcb);
}

} // namespace wfb::test
