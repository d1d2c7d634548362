#include "settings/settings.h"

#include "settings/inifile.h"
#include "system/failure.h"
#include "system/paths.h"
#include "system/strings.h"

#include <initializer_list>
#include <utility>

namespace wfb {
namespace {

Failure notAllowed(const std::string& file, std::string_view section, std::string_view key,
                   const std::string& value, std::string_view allowed) {
    return Failure("Der Eintrag „" + std::string(key) + "“ im Abschnitt [" + std::string(section) +
                       "] von " + quoted(file) + " hat den Wert " + quoted(value) + "; erlaubt " +
                       std::string(allowed),
                   FailureKind::configuration);
}

// The value among those named (without regard to case); an empty value is the first's.
template <typename Value>
Value oneOf(const IniFile& ini, std::string_view section, std::string_view key,
            std::initializer_list<std::pair<std::string_view, Value>> named,
            std::string_view allowed) {
    const std::string value = ini.read(section, key);
    if (value.empty()) {
        return named.begin()->second;
    }
    for (const auto& [name, meaning] : named) {
        if (equalIgnoringCase(value, name)) {
            return meaning;
        }
    }
    throw notAllowed(ini.path(), section, key, value, allowed);
}

int catchUpDaysOf(const IniFile& ini) {
    const std::string value = ini.read("Option", "Nachholen");
    if (value.empty()) {
        return 0;
    }
    if (const std::optional<long> days = wholeNumber(value); days && *days <= maxCatchUpDays) {
        return static_cast<int>(*days);
    }
    throw notAllowed(ini.path(), "Option", "Nachholen", value,
                     "ist eine Zahl der Tage von 0 bis " + std::to_string(maxCatchUpDays));
}

// The failure that names the values read cut, or nothing.
std::optional<Failure> cutValuesOf(const IniFile& ini) {
    std::string message;
    for (const IniFile::CutValue& cut : ini.cutValues()) {
        message += (message.empty() ? "" : "\n") + std::string("Der Eintrag „") + cut.key +
                   "“ im Abschnitt [" + cut.section + "] von " + quoted(ini.path()) + " ist " +
                   std::to_string(cut.length) + " Zeichen lang und wurde nach " +
                   std::to_string(IniFile::maxValueLength) +
                   " Zeichen abgeschnitten, wie Windows ihn abschneidet; was dahinter steht, "
                   "gilt nicht";
    }
    if (message.empty()) {
        return std::nullopt;
    }
    return Failure(message, FailureKind::configuration);
}

} // namespace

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
    settings.rules.hiddenColumn = ini.read("DB", "Ausblenden");
    settings.rules.showAge = !equalIgnoringCase(ini.read("Option", "Alter"), "nein");
    settings.rules.leapDay = oneOf<LeapDayRule>(ini, "Option", "Schaltjahr",
                                                {{"29.02.", LeapDayRule::only29February},
                                                 {"28.02.", LeapDayRule::on28February},
                                                 {"01.03.", LeapDayRule::on1March}},
                                                "sind 29.02., 28.02. und 01.03.");
    settings.encoding = oneOf<ListEncoding>(ini, "Option", "Zeichensatz",
                                            {{"", ListEncoding::automatic},
                                             {"UTF-8", ListEncoding::utf8},
                                             {"Windows-1252", ListEncoding::windows1252}},
                                            "sind UTF-8, Windows-1252 und ein leerer Eintrag");
    settings.catchUpDays = catchUpDaysOf(ini);
    settings.cutValues = cutValuesOf(ini);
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
    const std::optional<long> seconds = wholeNumber(text);
    if (!seconds || *seconds < 1 || *seconds > 86400) {
        throw Failure("Der Eintrag „Timeout“ im Abschnitt [DB] von " + quoted(settings.file) +
                          " ist " + quoted(text) + "; erwartet sind ganze Sekunden von 1 bis 86400",
                      FailureKind::configuration);
    }
    return static_cast<int>(*seconds);
}

} // namespace wfb
