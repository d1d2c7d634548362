// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace wfb {
namespace {

TEST(ErrorBox, AddsAFullStopWhenTheLastCharacterSortsAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Datei nicht gefunden", "Datei nicht gefunden."},
        {"Datei nicht gefunden.", "Datei nicht gefunden."},
        {"Fehler!", "Fehler!"},
        {"Spalte „Telefon“ (Zahl)", "Spalte „Telefon“ (Zahl)"},
        {"Wert: -", "Wert: -"},
        {"Wert: ,", "Wert: ,"},
        {"Pfad /tmp/", "Pfad /tmp/."},
        {"Fehler 42", "Fehler 42."},
        {"Zeile endet mit Blank ", "Zeile endet mit Blank "},
        {"Datei „a.txt“", "Datei „a.txt“."},
        {"Größe", "Größe."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(boxText(message), shown) << message;
    }
}

TEST(ReportLine, IsOneLineNamingTheProgram) {
    std::ostringstream errors;
    reportLine(errors, "Die Vorlage „a\nb.txt“ fehlt");
    reportLine(errors, "Fertig!");
    EXPECT_EQ(errors.str(), "wiegenfestbote: Die Vorlage „a b.txt“ fehlt.\n"
                            "wiegenfestbote: Fertig!\n");
}

} // namespace
} // namespace wfb
