/*
 * Gives a test its own folder and environment values and undoes both in destructors. ScopedEnv
 * reads the old value through get_env() before it writes with set_env(), and writes the old one
 * back at the end of the scope. On Windows the text passes through wide() and narrow() around the
 * wide-character calls, while POSIX takes the bytes as they are. Problems in setting up are
 * reported as test failures, not thrown.
 */
#include "common/scratch.hpp"

#include <random>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#include <stdlib.h>
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

namespace test {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
    // A length of zero is an error for MultiByteToWideChar, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures and the second fills the string. As the length is passed
    // explicitly, no terminator is counted.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    if (const wchar_t* value = ::_wgetenv(wide(name).c_str()))
        return narrow(value);
    return std::nullopt;
}

// Removal is asked for with an empty text, which is how _wputenv_s deletes a variable.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    // The C runtime also passes the change on to the process environment that
    // started programs inherit.
    if (::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"") != 0)
        ADD_FAILURE() << "cannot set " << name;
    // The variable is gone now instead of empty, so the test is failed openly rather than run with
    // a different setup.
    if (value && value->empty())
        ADD_FAILURE() << NO_EMPTY_ENV_VALUES << " (" << name << ")";
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const fs::path& path) {
    // No access rights are needed to ask for the identity, and full sharing keeps the handle from
    // getting in the way of other users of the file. The backup flag is what allows a folder to be
    // opened.
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    // The two 32-bit halves form one index: high 1 and low 2 give 4294967298.
    return std::pair<std::uint64_t, std::uint64_t>(
        info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

#else

std::optional<std::string> get_env(const std::string& name) {
    // A variable set to the empty text comes back as an empty string, distinct from one that is
    // not set.
    if (const char* value = ::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (rc != 0)
        ADD_FAILURE() << "cannot set " << name;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // An inode number is unique only within its device, so both are needed. stat() follows
    // symbolic links, so a link has the identity of its target.
    return std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
}

#endif

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The detour over u8string makes the path read the bytes as UTF-8; from a plain string Windows
// would decode them in its own code page.
fs::path path_from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // A name taken by someone else only costs another draw.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + "-" + std::to_string(random()) + std::to_string(random()));
        // True only when this call made the folder; one that already exists gives false, so two
        // tests never share a folder.
        if (fs::create_directory(candidate, ec)) {
            path = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a temp folder in " << utf8(base) << ": " << ec.message();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The path is empty when the constructor found no folder. Errors are dropped, so whatever
    // cannot be deleted stays behind.
    if (!path.empty())
        fs::remove_all(path, ignored);
}

// Uses name_ and not the parameter, which has been moved from. The order relies on name_ being
// declared before saved_.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(get_env(name_)) {
    set_env(name_, value);
}

// Without a saved value this unsets the variable again. Nested scopes for the same name must end
// in reverse order.
ScopedEnv::~ScopedEnv() { set_env(name_, saved_); }

}  // namespace test
