#include "settings/settings.h"

#include "settings/inifile.h"
#include "system/paths.h"

namespace wfb {

std::string settingsPathOf(const std::string& executable) {
    return replaceExtension(executable, ".ini");
}

Settings readSettings(const std::string& path) {
    const IniFile ini(path);
    Settings settings;
    settings.file = path;
    settings.databasePath = ini.read("DB", "Main");
    settings.templatePath = ini.read("Option", "text");
    settings.mailer = ini.read("Option", "Mailer");
    settings.recipient = ini.read("Option", "RCPT");
    settings.sender = ini.read("Option", "Absender");
    return settings;
}

} // namespace wfb
