// SPDX-License-Identifier: GPL-3.0-or-later
#include "odbc/connectionstring.h"

#include "system/strings.h"

#include <algorithm>

namespace wfb::odbc {
namespace {

// Strips only spaces and tabs from both ends; other whitespace stays, and the view still points
// into the caller's text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A value as the connection string holds it: in braces when it has a character the syntax
// gives a meaning.
std::string written(const std::string& value) {
    // Unbraced is only safe when parsing would give the value back unchanged: no ";{}=" and
    // nothing the parser would trim. For example, " a" comes out as "{ a}".
    if (value.find_first_of(";{}=") == std::string::npos && trimmed(value) == value) {
        return value;
    }
    std::string braced = "{";
    for (const char c : value) {
        braced += c;
        // Each "}" is doubled inside braces, as the constructor reads it: "a}b" becomes "{a}}b}".
        if (c == '}') {
            braced += '}';
        }
    }
    return braced + "}";
}

} // namespace

ConnectionString::ConnectionString(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(";=", at);
        if (end == std::string_view::npos || text[end] == ';') {
            // A part without "=" means nothing; the driver manager skips it too.
            at = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        // The key is the trimmed text before the first "="; a value may still hold further "="
        // signs.
        Attribute attribute{std::string(trimmed(text.substr(at, end - at))), {}};
        at = end + 1;
        // Only spaces are skipped before checking for a brace, so a tab before "{" makes the value
        // unbraced.
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        if (at < text.size() && text[at] == '{') {
            ++at;
            while (at < text.size()) {
                if (text[at] == '}') {
                    // Inside braces "}}" stands for one "}", so "{a}}b}" reads as "a}b".
                    if (at + 1 < text.size() && text[at + 1] == '}') {
                        attribute.value += '}';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                attribute.value += text[at++];
            }
            // Text between the closing brace and the next ";" is dropped. An unclosed brace takes
            // the rest of the string, and at then passes its end.
            at = std::min(text.find(';', at), text.size()) + 1;
        } else {
            const std::size_t stop = std::min(text.find(';', at), text.size());
            attribute.value = std::string(trimmed(text.substr(at, stop - at)));
            at = stop + 1;
        }
        // A part like "=x" has an empty key and is left out.
        if (!attribute.key.empty()) {
            attributes_.push_back(std::move(attribute));
        }
    }
}

// This is a linear scan with case-insensitive keys, so the first of any duplicates wins.
const std::string* ConnectionString::find(std::string_view key) const {
    for (const Attribute& attribute : attributes_) {
        if (equalIgnoringCase(attribute.key, key)) {
            return &attribute.value;
        }
    }
    return nullptr;
}

void ConnectionString::addIfMissing(std::string key, std::string value) {
    if (find(key) == nullptr) {
        attributes_.push_back({std::move(key), std::move(value)});
    }
}

const std::string* ConnectionString::password() const {
    const std::string* pwd = find("PWD");
    // PWD is looked up before Password.
    return pwd != nullptr ? pwd : find("Password");
}

void ConnectionString::addPassword(const std::string& password) {
    // If either PWD or Password is already present, the given password is ignored.
    if (!password.empty() && this->password() == nullptr) {
        attributes_.push_back({"PWD", password});
    }
}

bool ConnectionString::namesPostgresDriver() const {
    const std::string* driver = find("Driver");
    return driver != nullptr &&
           (containsIgnoringCase(*driver, "postgres") || containsIgnoringCase(*driver, "psqlodbc"));
}

void ConnectionString::addPostgresOptions() {
    addIfMissing("BoolsAsChar", "0");
    addIfMissing("UseDeclareFetch", "1");
    addIfMissing("Fetch", "1000");
}

std::string ConnectionString::text() const {
    std::string text;
    for (const Attribute& attribute : attributes_) {
        text += (text.empty() ? "" : ";") + attribute.key + "=" + written(attribute.value);
    }
    return text;
}

std::string ConnectionString::redacted() const {
    std::string text;
    for (const Attribute& attribute : attributes_) {
        // Every PWD or Password attribute is masked, including later duplicates that find never
        // returns.
        const bool secret =
            equalIgnoringCase(attribute.key, "PWD") || equalIgnoringCase(attribute.key, "Password");
        text += (text.empty() ? "" : ";") + attribute.key + "=" +
                (secret ? std::string("***") : written(attribute.value));
    }
    return text;
}

} // namespace wfb::odbc
