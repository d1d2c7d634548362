// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wfb::odbc {

// An ODBC connection string as a list of its attributes, in their order: "key=value" pairs
// separated by ";", a value in braces ("{…}", a "}" in it doubled) holding ";" and "=" as they
// are. Keys compare without regard to case; of a key given twice the first counts, as the driver
// manager takes it.
class ConnectionString {
public:
    struct Attribute {
        std::string key;
        std::string value;
    };

    explicit ConnectionString(std::string_view text);

    // The value of the key, or nothing.
    const std::string* find(std::string_view key) const;
    // Adds the attribute at the end unless the key is there already.
    void addIfMissing(std::string key, std::string value);

    // The password of the connection: the value of PWD or Password.
    const std::string* password() const;
    // Sets PWD to the password when the string names none (an empty password adds nothing).
    void addPassword(const std::string& password);

    // Whether the string names psqlODBC, PostgreSQL's driver (by its name or library).
    bool namesPostgresDriver() const;
    // Adds what psqlODBC needs to behave, where the string does not say otherwise: booleans as
    // booleans, not characters (BoolsAsChar=0), and the result read from the server in blocks of
    // Fetch rows through a cursor instead of all at once into memory (UseDeclareFetch=1).
    void addPostgresOptions();

    // The string for the driver manager.
    std::string text() const;
    // The string for messages: every password replaced by "***".
    std::string redacted() const;

private:
    std::vector<Attribute> attributes_;
};

} // namespace wfb::odbc
