// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace wfb {
namespace {

// Sets the display variables for one case and puts them back afterwards.
class DisplayVariables {
public:
    // Each variable is set or unset in turn: an empty optional unsets it, while an empty string
    // sets it to blank, which the second case uses to test variables that are present but empty.
    DisplayVariables(std::optional<std::string> platform, std::optional<std::string> x,
                     std::optional<std::string> wayland) {
        set("QT_QPA_PLATFORM", platform);
        set("DISPLAY", x);
        set("WAYLAND_DISPLAY", wayland);
    }
    // Puts back every variable recorded in saved_, setting the ones that had a value and unsetting
    // the ones that had none, so one case's values cannot reach the next case or later tests.
    ~DisplayVariables() {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    // The old value is recorded before it is changed; an unset variable is recorded as nullopt so
    // the destructor unsets it again instead of leaving it blank.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // One entry per call to set: the variable's name and its value before this object changed it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Which Qt platforms are worth trying, by the variables that count; the displays named here do
// not exist, so xcb and Wayland never answer.
TEST(Display, OnlyPlatformsThatCanStartAreTried) {
    // Searches for an X display number with no socket, starting at 4711; if X4711 exists, X4712 is
    // tried next, and so on.
    int unused = 4711;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) {
        ++unused;
    }
    // For example ":4711", the form DISPLAY takes, naming a display that cannot answer.
    const std::string dead = ":" + std::to_string(unused);
    struct Case {
        std::optional<std::string> platform, x, wayland;
        std::vector<std::string> platforms;
        std::string reason;
    };
    const Case cases[] = {
        {std::nullopt,
         std::nullopt,
         std::nullopt,
         {},
         "weder DISPLAY noch WAYLAND_DISPLAY gesetzt ist"},
        {"", "", "", {}, "weder DISPLAY noch WAYLAND_DISPLAY gesetzt ist"},
        {std::nullopt,
         dead,
         std::nullopt,
         {},
         "der Bildschirm „" + dead + "“ (DISPLAY) nicht antwortet"},
        {std::nullopt,
         dead,
         "nirgends-0",
         {},
         "der Bildschirm „" + dead +
             "“ (DISPLAY) und der Bildschirm „nirgends-0“ "
             "(WAYLAND_DISPLAY) nicht antworten"},
        {"xcb",
         dead,
         std::nullopt,
         {},
         "die in QT_QPA_PLATFORM genannte Qt-Plattform „xcb“ keinen Bildschirm erreicht, der "
         "antwortet"},
        {"wayland;xcb",
         std::nullopt,
         "nirgends-0",
         {},
         "die in QT_QPA_PLATFORM genannte Qt-Plattform „wayland;xcb“ keinen Bildschirm "
         "erreicht, der antwortet"},
        // Platforms without a display are left to the window's library, options and all.
        {"offscreen", std::nullopt, std::nullopt, {"offscreen"}, ""},
        {"xcb;offscreen:fontengine=freetype",
         dead,
         std::nullopt,
         {"offscreen:fontengine=freetype"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform.value_or("(unset)") + " / " + c.x.value_or("(unset)"));
        // The variables hold only for this iteration; the object is destroyed at the end of the
        // loop body, before the next case sets its own.
        const DisplayVariables variables(c.platform, c.x, c.wayland);
        const DisplayChoice choice = possibleWindowPlatforms();
        EXPECT_EQ(choice.platforms, c.platforms);
        EXPECT_EQ(choice.reason, c.reason);
    }
}

} // namespace
} // namespace wfb
