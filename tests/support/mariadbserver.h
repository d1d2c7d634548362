// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace wfb::test {

// A MariaDB server of its own for one test: a data folder made by mariadb-install-db in a
// temporary folder, no network, a Unix socket there only, the database "personal" and the user
// "wfb" with a password. Stopped and removed when the object goes.
class MariaDbServer {
public:
    static constexpr const char* user = "wfb";
    static constexpr const char* password = "Gehe1m;{pw}";

    MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;
    ~MariaDbServer();

    // The ODBC connection string for MariaDB Connector/ODBC, named by its library; no password.
    std::string connectionString() const;
    // Runs SQL as the server's root user in the database "personal"; throws when it fails.
    void sql(const std::string& statements) const;

    const std::string& folder() const { return folder_; }

private:
    void stop();

    std::string folder_;
    int pid_ = -1;
};

} // namespace wfb::test
