#include "settings/settings.h"

#include "settings/inifile.h"
#include "system/failure.h"
#include "system/paths.h"

#include <charconv>

namespace wfb {

std::string settingsPathOf(const std::string& executable) {
    return replaceExtension(executable, ".ini");
}

Settings readSettings(const std::string& path) {
    const IniFile ini(path);
    Settings settings;
    settings.file = path;
    settings.databasePath = ini.read("DB", "Main");
    settings.databasePassword = ini.read("DB", "Pass");
    settings.odbc = ini.read("DB", "ODBC");
    settings.databaseTable = ini.read("DB", "Tabelle");
    settings.databaseTimeout = ini.read("DB", "Timeout");
    settings.templatePath = ini.read("Option", "text");
    settings.mailer = ini.read("Option", "Mailer");
    settings.recipient = ini.read("Option", "RCPT");
    settings.sender = ini.read("Option", "Absender");
    return settings;
}

std::string employeeTable(const Settings& settings) {
    return settings.databaseTable.empty() ? "u_fahrer" : settings.databaseTable;
}

int databaseTimeoutSeconds(const Settings& settings) {
    const std::string& text = settings.databaseTimeout;
    if (text.empty()) {
        return 30;
    }
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > 86400) {
        throw Failure("Der Eintrag „Timeout“ im Abschnitt [DB] von " + quoted(settings.file) +
                          " ist " + quoted(text) + "; erwartet sind ganze Sekunden von 1 bis 86400",
                      FailureKind::configuration);
    }
    return seconds;
}

} // namespace wfb
