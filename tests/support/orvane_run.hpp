#pragma once
// What every end-to-end suite needs to run the built orvane: a fresh directory, the argument
// vector, and a clean environment that neither the caller's settings nor a proxy can reach.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace orvane::testing {

using Env = std::map<std::string, std::optional<std::string>>;

// A fresh directory, removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/orvane-e2e-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string write(const std::string& name, const std::string& text) const {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

inline std::vector<std::string> argvOf(const std::vector<std::string>& words) {
    std::vector<std::string> argv{binDir() + "/orvane"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// Only the given variables and HOME, with the sanitizers' settings passed on.
inline RunOptions cleanOptions(const std::string& home, Env env) {
    RunOptions opts;
    opts.clearEnv = true;
    opts.env = std::move(env);
    opts.env.try_emplace("HOME", home);
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = ::getenv(keep)) opts.env.try_emplace(keep, v);
    opts.timeout = std::chrono::milliseconds(20000);
    return opts;
}

}  // namespace orvane::testing
