// SPDX-License-Identifier: GPL-3.0-or-later
#include "mariadbserver.h"

#include "process.h"
#include "tempdir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wfb::test {
namespace {

// Inserts the option at index 2, after the program path and its "--no-defaults", which MariaDB
// programs accept only as their first option; argv therefore needs at least two elements.
std::vector<std::string> asUser(std::vector<std::string> argv) {
    // mariadbd runs as root only when told so; the folder is the test's own either way.
    if (::geteuid() == 0) {
        argv.insert(argv.begin() + 2, "--user=root");
    }
    return argv;
}

} // namespace

MariaDbServer::MariaDbServer() {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the new folder's path;
    // data, socket, log, pid file and statements.sql all live inside it.
    std::string pattern = "/tmp/wfb-maria-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    const ProcessResult installed = runProcess(
        asUser({"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + folder_ + "/data",
                "--auth-root-authentication-method=normal", "--skip-test-db"}),
        options);
    if (installed.exitStatus != 0) {
        throw std::runtime_error("mariadb-install-db failed: " + installed.out + installed.err);
    }
    std::vector<std::string> argv = asUser(
        {"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + folder_ + "/data",
         "--socket=" + folder_ + "/sock", "--skip-networking", "--innodb-buffer-pool-size=16M",
         "--log-error=" + folder_ + "/error.log", "--pid-file=" + folder_ + "/pid"});
    // posix_spawn wants a null-terminated array of char*; these point into argv's strings, so argv
    // must stay unchanged until the spawn call has returned.
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    // What it says before its log file is open goes there too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder_ + "/error.log";
    // In the child, the error log is opened as stdout and copied to stderr, appending. Messages
    // written before mariadbd opens its own --log-error therefore land in the same file, which the
    // readiness failure below reports.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned =
        ::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("mariadbd could not be started");
    }
    // A server that started stops again when the rest of the setting up fails.
    try {
        // Runs the client's "SELECT 1" as root over the socket every 10 ms for up to 60 s. It
        // succeeds only once the server accepts connections there.
        const bool ready = waitFor(
            [&] {
                return runProcess({"/usr/bin/mariadb", "--no-defaults", "-S", folder_ + "/sock",
                                   "-u", "root", "-e", "SELECT 1"})
                           .exitStatus == 0;
            },
            std::chrono::seconds(60));
        if (!ready) {
            throw std::runtime_error("mariadbd did not start: " + readFile(folder_ + "/error.log"));
        }
        // The user gets rights on "personal" only; sql() creates that database before these
        // statements run.
        sql(std::string("CREATE USER ") + user + "@localhost IDENTIFIED BY '" + password +
            "'; GRANT ALL ON personal.* TO " + user + "@localhost;");
    } catch (...) {
        // A constructor that throws runs no destructor, so the server is killed and reaped and the
        // folder removed here before the exception goes on.
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

void MariaDbServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Resetting pid_ makes a second call, such as the destructor's after a failed constructor,
        // do nothing.
        pid_ = -1;
    }
}

MariaDbServer::~MariaDbServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string MariaDbServer::connectionString() const {
    return std::string("Driver=") + WFB_MARIADBODBC + ";Socket=" + folder_ +
           "/sock;Database=personal;UID=" + user;
}

void MariaDbServer::sql(const std::string& statements) const {
    const std::string file = folder_ + "/statements.sql";
    // Every call overwrites the same file and puts the database creation first, so the first call
    // creates "personal" and later calls reuse it.
    writeFile(file,
              "CREATE DATABASE IF NOT EXISTS personal CHARACTER SET utf8mb4;\nUSE personal;\n" +
                  statements);
    ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    // Read from standard input, the client stops at the first error with a status of its own.
    const ProcessResult result =
        runProcess({"/bin/sh", "-c",
                    "exec /usr/bin/mariadb --no-defaults --default-character-set=utf8mb4 -S \"$1\" "
                    "-u root < \"$2\"",
                    "sh", folder_ + "/sock", file},
                   options);
    if (result.exitStatus != 0) {
        throw std::runtime_error("mariadb failed: " + result.out + result.err);
    }
}

} // namespace wfb::test
