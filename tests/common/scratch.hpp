#pragma once
// Scratch state for one test: a fresh folder removed afterwards, and an
// environment variable set (or unset) until the end of a scope.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "snakko-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temp folder from " << pattern;
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

// Sets `name` to `value`, or unsets it when there is no value. Only for a
// variable that a ScopedEnv or a fixture restores afterwards.
inline void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

class ScopedEnv {
public:
    // Sets `name` to `value`, or unsets it when there is no value.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            saved_ = old;
        set_env(name_, value);
    }
    ~ScopedEnv() { set_env(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The variables `names` (a range of distinct names) unset for a scope and
// restored afterwards, however the scope changed them meanwhile.
class CleanEnv {
public:
    template <class Names>
    explicit CleanEnv(const Names& names) {
        for (const auto& name : names)
            scoped_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> scoped_;
};

}  // namespace test
