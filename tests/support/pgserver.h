// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace wfb::test {

// A PostgreSQL server of its own for one test: a cluster made by initdb in a temporary folder,
// listening on a Unix socket in that folder only (no port on the network), with the superuser
// "wfb" and a password, the time zone Europe/Berlin. Run as the user "postgres" when the test
// runs as root (PostgreSQL refuses root), as the test's user otherwise. Stopped and removed when
// the object goes.
class PostgresServer {
public:
    static constexpr const char* user = "wfb";
    static constexpr const char* password = "Gehe1m;{pw}";

    PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    ~PostgresServer();

    // The ODBC connection string for psqlODBC, named by its library: user, no password.
    std::string connectionString() const;
    // Runs SQL through psql; throws with psql's output when it fails.
    void sql(const std::string& statements) const;
    // Stops the server (fast shutdown).
    void stop();

    const std::string& folder() const { return folder_; }

private:
    std::string run(const std::string& program, const std::string& arguments) const;

    std::string folder_;
    std::string bin_;
    bool running_ = false;
};

} // namespace wfb::test
