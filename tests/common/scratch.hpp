#pragma once
// Scratch state for one test, the same on Linux and Windows: a fresh folder
// removed afterwards, environment variables set (or unset) until the end of a
// scope, and paths as UTF-8 text. Every text here is UTF-8; on Windows the
// wide-character interfaces carry it, so non-ASCII folders stay intact.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// Whether a variable can hold the empty text. The Windows C runtime deletes a
// variable that is set to "", so cases that need one cannot be set up there.
#if defined(_WIN32)
inline constexpr bool EMPTY_ENV_VALUES = false;
#else
inline constexpr bool EMPTY_ENV_VALUES = true;
#endif
inline constexpr const char* NO_EMPTY_ENV_VALUES =
    "Windows deletes an environment variable that is set to the empty text";

// The value of `name`, or nothing when it is not set.
std::optional<std::string> get_env(const std::string& name);
// Sets `name` to `value` for this process and the processes it starts, or
// removes it when there is no value. Only for a variable that a ScopedEnv or
// a fixture restores afterwards.
void set_env(const std::string& name, const std::optional<std::string>& value);

// A path as UTF-8 text, and back.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

// Identifies a file on its volume (device and inode, or volume serial number
// and file index): it changes when a file is replaced by another one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const std::filesystem::path& path);

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "snakko-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

class ScopedEnv {
public:
    // Sets `name` to `value`, or unsets it when there is no value.
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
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
