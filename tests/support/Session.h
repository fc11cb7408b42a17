#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace support {

// A whole scripted session of the program: its exit code, its dumps and what it said on stderr.
struct Session {
    int code = -1;
    std::vector<nlohmann::json> dumps;
    std::string err;
};

// Longest a scripted session may run.
inline constexpr int MAX_SESSION_SECONDS = 120;

// Runs the program headless on `script` with `settings` (a JSON text), a data folder in `dir`
// and a fixed seed.
inline Session RunSession(const TempDir& dir, const std::string& settings, const std::string& script, int seed) {
    const std::string settingsFile = dir.Write("settings.json", settings);
    const std::string scriptFile = dir.Write("session.txt", script);
    const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
    // Bounded: a session that hangs ends (and fails its test) instead of running into the
    // test runner's limit.
    const std::string command = "timeout --kill-after=5 " + std::to_string(MAX_SESSION_SECONDS) + " '" ORNAMO_BINARY "' --headless --seed " + std::to_string(seed) + " --script '" +
                                scriptFile + "' --settings '" + settingsFile + "' --data-dir '" + dir.File("data") +
                                "' >'" + out + "' 2>'" + err + "' </dev/null";
    const int status = std::system(command.c_str());
    Session s;
    s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(ReadBytes(out));
    for (std::string line; std::getline(lines, line);) s.dumps.push_back(nlohmann::json::parse(line));
    s.err = ReadBytes(err);
    return s;
}

}  // namespace support
