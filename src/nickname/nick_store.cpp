/*
 * Finds the nick file for a server and reads or replaces it. load_nick turns every failure into
 * "no nick", while save_nick reports what went wrong. A save checks the nick, compares it with the
 * stored one, creates the folder, writes and syncs a temporary file there and renames it over the
 * old one; that order keeps the earlier nick readable until the new one is complete.
 */
#include "nickname/nick_store.hpp"

#include "base/environment.hpp"
#include "base/file.hpp"
#include "base/random.hpp"
#include "irc/line.hpp"
#include "irc/unicode.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <type_traits>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace snakko::nickname {
namespace {

namespace fs = std::filesystem;

Error errno_error(int code) { return fail(std::error_code(code, std::generic_category()).message()); }

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* open_for_reading(const fs::path& path) {
#if defined(_WIN32)
    // Paths are wide strings on Windows; a narrow conversion could lose characters of the user's
    // folder name.
    return ::_wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::optional<std::string> read_file(const fs::path& path) {
    File file(open_for_reading(path));
    if (!file)
        return std::nullopt;
    std::string content;
    std::array<char, 4096> chunk;
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        content.append(chunk.data(), n);
        // A short count means either the end or an error, which ferror tells apart below. A file
        // of exactly 4096 bytes takes a second read that returns 0.
        if (n < chunk.size())
            break;
    }
    if (std::ferror(file.get()))
        return std::nullopt;
    return content;
}

// A name next to the nick file that no other writer picks: the random part
// keeps two windows saving at once from sharing one temporary file.
fs::path temporary_path(const fs::path& path) {
    std::array<std::byte, 8> random{};
    std::string suffix = ".tmp-";
    // Eight bytes give sixteen digits, high half first: 0x3F adds `3f`. Without random bytes the
    // suffix stays `.tmp-`, and write_new_file refuses if such a file already exists.
    if (secure_random(random)) {
        static constexpr char digits[] = "0123456789abcdef";
        for (std::byte b : random) {
            suffix += digits[std::to_integer<unsigned>(b) >> 4];
            suffix += digits[std::to_integer<unsigned>(b) & 0xF];
        }
    }
    fs::path tmp = path;
    tmp += suffix;
    return tmp;
}

// Writes `bytes` to a file at `path` that did not exist before and forces it
// to the disk, so that a rename afterwards never exposes a half-written file.
// A file it created but could not finish is removed again; a file that was
// already there (another writer's) is left alone.
Result<> write_new_file(const fs::path& path, std::string_view bytes) {
    // The C library need not set errno when a stream call fails. Clearing it first keeps an old
    // value from being reported, and a remaining 0 becomes EIO.
    errno = 0;
    File file(create_new_file(path));
    if (!file)
        return errno_error(errno ? errno : EIO);
    auto finish = [&]() -> Result<> {
        errno = 0;
        // fflush hands the library's buffer to the system; the sync below covers only what has
        // arrived there.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
            std::fflush(file.get()) != 0)
            return errno_error(errno ? errno : EIO);
#if defined(_WIN32)
        if (::_commit(::_fileno(file.get())) != 0)
            return errno_error(errno);
#else
        if (::fsync(::fileno(file.get())) != 0)
            return errno_error(errno);
#endif
        errno = 0;
        // fclose ends the stream even when it fails, so `file` must give it up first or it would
        // be closed twice. Its result counts because a delayed write error can surface here.
        if (std::fclose(file.release()) != 0)
            return errno_error(errno ? errno : EIO);
        return {};
    };
    auto done = finish();
    if (!done) {
        // Windows does not normally remove a file that is still open. After the release above,
        // this does nothing.
        file.reset();
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return done;
}

}  // namespace

Result<fs::path> profile_dir() {
    if (auto data = env_path("SNAKKO_DATA"))
        return ok(*data);
    if (auto local = env_path("LOCALAPPDATA"))
        return ok(*local / PROFILE_FOLDER);
    if (auto config = env_path("XDG_CONFIG_HOME"))
        return ok(*config / PROFILE_FOLDER);
    if (auto home = env_path("HOME"))
        return ok(*home / ".config" / PROFILE_FOLDER);
    return fail(NO_PROFILE_DIRECTORY);
}

Result<fs::path> nick_file_path(const net::ConnectionTarget& target) {
    if (std::holds_alternative<net::Irc>(target))
        return fail(EXTERNAL_NETWORK);
    auto dir = profile_dir();
    if (!dir)
        return dir.error();
    const std::string_view name = std::holds_alternative<net::Local>(target) ? LOCAL_NICK_FILE : SHARED_NICK_FILE;
    return ok(*dir / name);
}

std::optional<std::string> load_nick(const net::ConnectionTarget& target) {
    auto path = nick_file_path(target);
    if (!path)
        return std::nullopt;
    auto content = read_file(*path);
    if (!content || !irc::is_valid_utf8(*content))
        return std::nullopt;
    const std::string_view nick = irc::trim(*content);
    if (!irc::is_valid_nick(nick))
        return std::nullopt;
    return std::string(nick);
}

Result<> save_nick(const net::ConnectionTarget& target, std::string_view nick) {
    if (!irc::is_valid_nick(nick))
        return fail(INVALID_NICK);
    auto path = nick_file_path(target);
    if (!path)
        return path.error();
    // A missing or unreadable nick loads as an empty optional, which equals no nick, so the write
    // goes ahead. A file holding the same nick plus a line break counts as equal and is left as it
    // is.
    if (load_nick(target) == nick)
        return {};

    std::error_code ec;
    const fs::path dir = path->parent_path();
    // An empty SNAKKO_DATA gives a bare file name, which has no parent to create; the file then
    // lands in the working directory.
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec)
            return fail(ec.message());
    }

    // Kept in the same folder as the nick file, because a rename replaces in one step only within
    // one file system.
    const fs::path tmp = temporary_path(*path);
    if (auto written = write_new_file(tmp, nick); !written)
        return written.error();
    fs::rename(tmp, *path, ec);
    if (ec) {
        // Built before the clean-up, which overwrites `ec` with its own outcome.
        const Error error = fail(ec.message());
        fs::remove(tmp, ec);
        return error;
    }
    return {};
}

}  // namespace snakko::nickname
