// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace snakko::net::detail {

namespace {

error_code os_error(int code) { return {code, boost::system::system_category()}; }

// The waiter is the only owner of the process: it reaps it and lets go.
template <class Wait>
void wait_in_background(Wait wait) {
    try {
        std::thread(std::move(wait)).detach();
    } catch (const std::system_error&) {
        // Without a thread the process simply goes unwaited; it still runs.
    }
}

#ifdef _WIN32

error_code launch(const LocalServerOptions& options, long& process_id) {
    std::filesystem::path program;
    if (options.executable.empty()) {
        auto self = running_executable();
        if (!self)
            return os_error(static_cast<int>(::GetLastError()));
        program = std::move(*self);
    } else {
        program = std::filesystem::path(std::u8string(options.executable.begin(), options.executable.end()));
    }
    // The full path is the program to run, so nothing is searched for, and it
    // is quoted in the command line, where a space ("C:\Program Files\...")
    // would otherwise split it into arguments.
    const std::wstring path = program.wstring();
    std::wstring command_line = L"\"" + path + L"\" --server-auto";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info))
        return os_error(static_cast<int>(::GetLastError()));
    process_id = static_cast<long>(info.dwProcessId);
    wait_in_background([process = info.hProcess, thread = info.hThread] {
        ::WaitForSingleObject(process, INFINITE);
        ::CloseHandle(thread);
        ::CloseHandle(process);
    });
    return {};
}

#else

error_code launch(const LocalServerOptions& options, long& process_id) {
    std::string path = options.executable;
    if (path.empty()) {
        auto self = running_executable();
        if (!self)
            return os_error(errno);
        path = self->string();
    }
    std::string argument = "--server-auto";
    char* argv[] = {path.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); rc != 0)
        return os_error(rc);
    process_id = static_cast<long>(pid);
    wait_in_background([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    return {};
}

#endif

}  // namespace

}  // namespace snakko::net::detail

namespace snakko::net {

std::optional<std::filesystem::path> running_executable() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int i = 0; i < 8; ++i) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::nullopt;
        if (n < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
#else
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        errno = ec.value();
        return std::nullopt;
    }
    return path;
#endif
}

}  // namespace snakko::net

namespace snakko::net::detail {

error_code launch_local_server(const LocalServerOptions& options) {
    long process_id = 0;
    if (auto ec = launch(options, process_id))
        return ec;
    if (options.launched)
        options.launched(process_id);
    return {};
}

namespace {

// The owner's entry can trail the connect by a moment (the listener's side of
// the handshake), so a missing one is looked for again a few times.
constexpr int OWNER_LOOKUPS = 10;
constexpr auto OWNER_LOOKUP_PAUSE = std::chrono::milliseconds(20);

// The port is machine-wide: a program of another user may listen there, and
// it would get the nick, the account password and every message. Nothing is
// sent until the other end is known to be ours; an end whose owner cannot be
// told is not.
asio::awaitable<error_code> check_local_peer(tcp::socket& socket) {
    error_code ec;
    const tcp::endpoint ours = socket.local_endpoint(ec);
    tcp::endpoint peer;
    if (!ec)
        peer = socket.remote_endpoint(ec);
    for (int i = 1; !ec; ++i) {
        const PeerOwner owner = local_peer_owner(ours, peer);
        if (owner == PeerOwner::same_user)
            co_return error_code{};
        if (owner == PeerOwner::other_user || i == OWNER_LOOKUPS)
            break;
        co_await sleep_for(OWNER_LOOKUP_PAUSE);
    }
    close_socket(socket);
    co_return make_error_code(NetError::foreign_local_server);
}

}  // namespace

asio::awaitable<error_code> connect_local(tcp::socket& socket, const LocalServerOptions& options) {
    error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(options.host, ec), options.port);
    if (ec)
        co_return ec;
    auto [first] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    if (!first) {
        // Someone listens: whoever it is, no server of ours is started.
        const error_code owner = co_await check_local_peer(socket);
        co_return owner;
    }
    // Only "nobody listens" means the server is missing; anything else would
    // not be helped by starting one.
    if (first != asio::error::connection_refused)
        co_return first;
    if (auto launched = launch_local_server(options))
        co_return launched;
    for (int i = 0; i < options.tries; ++i) {
        co_await sleep_for(options.interval);
        close_socket(socket);
        auto [again] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
        if (!again) {
            const error_code owner = co_await check_local_peer(socket);
            co_return owner;
        }
    }
    close_socket(socket);
    co_return make_error_code(NetError::local_server_failed);
}

}  // namespace snakko::net::detail
