// SPDX-License-Identifier: GPL-3.0-or-later
#include "pgserver.h"

#include "process.h"
#include "tempdir.h"

#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace wfb::test {
namespace {

// The newest PostgreSQL installed, as Debian lays it out.
std::string postgresBin() {
    // best holds the bin folder of the highest version found. Versions are compared as integers of
    // the folder names, so 15 beats 9 where a string comparison would not.
    std::string best;
    std::error_code error;
    // With the error_code overload, a missing /usr/lib/postgresql yields no entries instead of an
    // exception, and the empty result throws below.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string bin = entry.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") &&
            (best.empty() ||
             std::stoi(entry.path().filename().string()) >
                 std::stoi(std::filesystem::path(best).parent_path().filename().string()))) {
            best = bin;
        }
    }
    if (best.empty()) {
        throw std::runtime_error("PostgreSQL is not installed (scripts/setup installs it)");
    }
    return best;
}

// Wraps text in single quotes and turns each ' into '\'', for example a'b into 'a'\''b', so sh -c
// in run() takes it as one word.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

PostgresServer::PostgresServer() : bin_(postgresBin()) {
    std::string pattern = "/tmp/wfb-pg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    // PostgreSQL refuses to run as root, so as root the folder goes to the user "postgres", which
    // run() switches to for initdb and pg_ctl.
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (postgres == nullptr ||
            ::chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
            throw std::runtime_error("no user postgres to run the server as");
        }
    }
    // initdb reads the superuser's password from this file through --pwfile.
    writeFile(folder_ + "/pw", password);
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (::chown((folder_ + "/pw").c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
            throw std::runtime_error("chown failed");
        }
    }
    try {
        run("initdb", "-D " + folder_ + "/data -U " + user + " --auth=scram-sha-256 --pwfile=" +
                          folder_ + "/pw -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions");
        // -w waits up to 60 s for the start. The server options travel as one quoted word: an
        // empty listen_addresses opens no TCP port, -k puts the socket in the folder, and the port
        // only names the socket file.
        run("pg_ctl", "-D " + folder_ + "/data -l " + folder_ + "/log -w -t 60 -o " +
                          shellQuoted("-c listen_addresses='' -k " + folder_ +
                                      " -p 5432 -c fsync=off -c timezone=Europe/Berlin") +
                          " start");
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
    // Set only after a successful start, so stop() never runs pg_ctl stop on a cluster that never
    // started.
    running_ = true;
}

PostgresServer::~PostgresServer() {
    // stop() throws when pg_ctl fails, and a destructor must not throw.
    try {
        stop();
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string PostgresServer::run(const std::string& program, const std::string& arguments) const {
    // The arguments form one string that the shell splits into words.
    std::string command = bin_ + "/" + program + " " + arguments;
    std::vector<std::string> argv = {"/bin/sh", "-c", command};
    // As root, setpriv runs the shell as "postgres", which first changes to /tmp, a directory that
    // user can enter.
    if (::geteuid() == 0) {
        argv = {"/usr/bin/setpriv",     "--reuid=postgres", "--regid=postgres",
                "--init-groups",        "/bin/sh",          "-c",
                "cd /tmp && " + command};
    }
    ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    const ProcessResult result = runProcess(argv, options);
    if (result.exitStatus != 0) {
        throw std::runtime_error(program + " failed: " + result.out + result.err);
    }
    return result.out;
}

void PostgresServer::stop() {
    if (running_) {
        // Cleared before the run, so a pg_ctl stop that throws is not tried again by the
        // destructor.
        running_ = false;
        run("pg_ctl", "-D " + folder_ + "/data -m fast -w stop");
    }
}

std::string PostgresServer::connectionString() const {
    // Servername holds the socket folder; for the PostgreSQL client library, a host beginning with
    // "/" names a socket directory, not a network host.
    return std::string("Driver=") + WFB_PSQLODBC + ";Servername=" + folder_ +
           ";Port=5432;Database=postgres;UID=" + user;
}

void PostgresServer::sql(const std::string& statements) const {
    const std::string file = folder_ + "/statements.sql";
    writeFile(file, statements);
    ProcessOptions options;
    // The password for the scram-sha-256 login set up by initdb.
    options.environment["PGPASSWORD"] = password;
    options.timeout = std::chrono::seconds(300);
    const ProcessResult result =
        runProcess({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", folder_, "-p",
                    "5432", "-U", user, "-d", "postgres", "-f", file},
                   options);
    if (result.exitStatus != 0) {
        throw std::runtime_error("psql failed: " + result.out + result.err);
    }
}

} // namespace wfb::test
