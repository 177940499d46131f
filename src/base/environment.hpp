#pragma once
// Environment variables as paths, the same way on every platform.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace snakko {

// The value of an environment variable as a path; nothing when it is not set.
// A variable set to the empty text counts as set.
inline std::optional<std::filesystem::path> env_path(const char* name) {
#if defined(_WIN32)
    // The wide form keeps paths with non-ASCII user names intact.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    if (const wchar_t* value = ::_wgetenv(wide.c_str()))
        return std::filesystem::path(value);
#else
    if (const char* value = std::getenv(name))
        return std::filesystem::path(value);
#endif
    return std::nullopt;
}

}  // namespace snakko
