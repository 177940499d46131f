// The real executable as a process: which first arguments run the server, the
// exit status and message of a server that cannot start, and a server that
// starts and serves. Every case needs the fixed server port 127.0.0.1:17433,
// so these tests hold a lock on it in CTest and skip when someone else has it.

#include "common/process.hpp"
#include "common/scratch.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <fstream>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr unsigned short SERVER_PORT = 17433;

using test::Outcome;
using Env = std::map<std::string, std::optional<std::string>>;

// The executable with `args`, SNAKKO_DATA = `data` and `env` applied.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::filesystem::path& data, Env env = {}) {
        const auto exe = test::get_env("SNAKKONET_EXE");
        if (!exe) {
            ADD_FAILURE() << "SNAKKONET_EXE is not set";
            return;
        }
        env["SNAKKO_DATA"] = test::utf8(data);
        child_.emplace(*exe, args, env);
    }
    Outcome finish(std::chrono::milliseconds timeout) { return child_ ? child_->finish(timeout) : Outcome{}; }

private:
    std::optional<test::ChildProcess> child_;
};

// No display for the window.
const Env NO_DISPLAY = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

// Holds the server port the way a running server would.
std::optional<asio::ip::tcp::acceptor> occupy_server_port(asio::io_context& io) {
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v4(), ec);
    // Connections of an earlier run in TIME_WAIT must not count as taken.
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind({asio::ip::make_address("127.0.0.1"), SERVER_PORT}, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return std::nullopt;
    return acceptor;
}

const std::string BIND_ERROR = "Error: bind 127.0.0.1:17433: ";

struct ArgsCase {
    std::vector<std::string> args;
};

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args)
        text += "[" + a + "] ";
    return text;
}

TEST(Process, ServerModesExitWithStatus1WhenTheAddressIsTaken) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    const ArgsCase cases[] = {
        {{"--server-auto"}},
        {{"--server"}},
        // Further arguments are ignored in the server modes.
        {{"--server", "--local"}},
        {{"--server-auto", "--server", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ::test::TempDir dir("snakko-proc");
        const auto data = dir.path / "data";
        Process process(c.args, data);
        const Outcome outcome = process.finish(10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        EXPECT_EQ(outcome.error_output.rfind(BIND_ERROR, 0), 0u) << outcome;
        // The address is bound before the data folder is prepared.
        EXPECT_FALSE(std::filesystem::exists(data));
    }
}

#if !defined(_WIN32)
// What the executable writes to standard output, and its exit status.
std::pair<std::string, int> output_of(const std::string& args) {
    const auto exe = test::get_env("SNAKKONET_EXE");
    std::string out;
    if (!exe)
        return {out, -1};
    FILE* pipe = ::popen(("'" + *exe + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe)
        return {out, -1};
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Process, HelpAndVersionPrintWithoutOpeningAnything) {
    const auto [version, version_status] = output_of("--version");
    EXPECT_EQ(version_status, 0);
    EXPECT_EQ(version.rfind("Snakkonet ", 0), 0u) << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
    const auto [help, help_status] = output_of("--help");
    EXPECT_EQ(help_status, 0);
    EXPECT_NE(help.find("snakkonet --shared-server"), std::string::npos) << help;
    EXPECT_NE(help.find("--max-connections N"), std::string::npos) << help;
}
#endif

TEST(Process, AnyOtherFirstArgumentOpensTheWindow) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    // With the port taken, a server mode fails at once with the bind error;
    // without a display the window fails at once at its first step.
    const ArgsCase cases[] = {
        {{}},
        {{"--SERVER"}},
        {{"--Server-Auto"}},
        {{"--server "}},
        {{" --server"}},
        {{"--server-auto2"}},
        {{"--server="}},
        {{"--local", "--server"}},
        {{""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ::test::TempDir dir("snakko-proc");
        const auto& data = dir.path;
        Process process(c.args, data, NO_DISPLAY);
        const Outcome outcome = process.finish(10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        EXPECT_EQ(outcome.error_output.rfind("Error: glfwInit: ", 0), 0u) << outcome;
    }
}

TEST(Process, WithoutADisplayTheWindowFailsWithOneLine) {
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--local"}}) {
        SCOPED_TRACE(joined(args));
        Process process(args, data, NO_DISPLAY);
        const Outcome outcome = process.finish(10s);
        EXPECT_EQ(outcome.status, 1) << outcome;
        // One line that names the step which failed.
        EXPECT_EQ(outcome.error_output.rfind("Error: glfwInit: ", 0), 0u) << outcome;
        EXPECT_EQ(std::count(outcome.error_output.begin(), outcome.error_output.end(), '\n'), 1) << outcome;
        EXPECT_EQ(outcome.error_output.back(), '\n');
    }
    // Nothing was started or stored on the way out.
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

#if defined(_WIN32)

// Windows draws on its desktop. Under Wine that is an X display which the
// program finds in DISPLAY; scripts/windows.sh runs the tests on one.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (!test::under_wine())
            env_.emplace();
        else if (auto display = test::get_env("DISPLAY"))
            env_ = Env{{"DISPLAY", *display}};
    }
    // The environment that puts a window on this display; none without one.
    const std::optional<Env>& env() const { return env_; }

private:
    std::optional<Env> env_;
};

#else

// An X server of our own, on a display number it picks.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> argv_text = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                              "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : argv_text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                number.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(20ms);
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            env_ = Env{{"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", ":" + number.substr(0, number.find('\n'))}};
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The environment that puts a window on this display; none without one.
    const std::optional<Env>& env() const { return env_; }

private:
    pid_t pid_ = -1;
    std::optional<Env> env_;
};

#endif

TEST(Process, OnADisplayTheWindowStaysOpen) {
    VirtualDisplay display;
    if (!display.env())
        GTEST_SKIP() << "no display to open a window on";
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    // No stored nick: the first-run screen, which connects nowhere.
    Process process({}, data, *display.env());
    const Outcome outcome = process.finish(3s);
    EXPECT_FALSE(outcome.status) << outcome;
    EXPECT_EQ(outcome.error_output, "");
}

TEST(Process, ServerModeServesOnTheFixedAddress) {
    {
        asio::io_context io;
        if (!occupy_server_port(io))
            GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    }
    const ::test::TempDir dir("snakko-proc");
    const auto& data = dir.path;
    Process process({"--server-auto", "--ignored"}, data);

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    boost::system::error_code ec;
    do {
        socket.close(ec);
        socket.connect({asio::ip::make_address("127.0.0.1"), SERVER_PORT}, ec);
        if (ec)
            std::this_thread::sleep_for(20ms);
    } while (ec && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(ec) << ec.message();

    asio::write(socket, asio::buffer(std::string("NICK anna\r\n")));
    std::string received;
    asio::async_read_until(socket, asio::dynamic_buffer(received), '\n',
                           [](boost::system::error_code, std::size_t) {});
    io.run_for(5s);
    EXPECT_EQ(received, ":Snakkonet 001 anna :Velkommen på Snakkonet. Brug /list for at finde en kanal.\r\n");
    EXPECT_TRUE(std::filesystem::exists(data / "snakko.sqlite"));
    socket.close();

    // A server started for the window stays until its idle check; only the
    // fast paths are checked here.
    const Outcome outcome = process.finish(0ms);
    EXPECT_FALSE(outcome.status) << outcome;
}

#if defined(_WIN32)

// The console this test writes to, and reads back from its screen: the one
// it was started in, else one of its own for the test's length.
class Console {
public:
    Console() {
        screen_ = open_screen();
        // Under Wine a program started from Linux may hold a console that
        // has no screen; it is let go for one that has.
        if (screen_ == INVALID_HANDLE_VALUE && (::FreeConsole(), ::AllocConsole())) {
            allocated_ = true;
            screen_ = open_screen();
        }
    }
    ~Console() {
        if (screen_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(screen_);
        if (allocated_) {
            ::FreeConsole();
            // AllocConsole pointed this process's streams at the console.
            ::SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
            ::SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
            ::SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool ready() const { return screen_ != INVALID_HANDLE_VALUE; }

    // The screen's rows up to the cursor, trailing blanks dropped.
    std::string text() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(screen_, &info))
            return {};
        std::string all;
        for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(screen_, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            all += test::utf8(std::filesystem::path(line)) + "\n";
        }
        return all;
    }

private:
    static HANDLE open_screen() {
        return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }

    HANDLE saved_[3] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                        ::GetStdHandle(STD_ERROR_HANDLE)};
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    bool allocated_ = false;
};

// Started from Explorer, a console program would open a console window of
// its own; a GUI one opens none.
TEST(Process, TheProgramIsAWindowsGuiProgram) {
    const auto exe = test::get_env("SNAKKONET_EXE");
    ASSERT_TRUE(exe);
    std::ifstream file(test::path_from_utf8(*exe), std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS64 nt{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof nt);
    ASSERT_TRUE(file);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The executable run as `snakkonet --server` without standard streams, as a
// console or Explorer starts a GUI program; `flags` go to CreateProcessW.
class StreamlessServer {
public:
    explicit StreamlessServer(DWORD flags) {
        const auto exe = test::get_env("SNAKKONET_EXE");
        if (!exe) {
            ADD_FAILURE() << "SNAKKONET_EXE is not set";
            return;
        }
        const std::wstring program = test::path_from_utf8(*exe).wstring();
        std::wstring command_line = L"\"" + program + L"\" --server";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;  // all three: none
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                              &startup, &info)) {
            ADD_FAILURE() << "cannot start " << *exe << " (error " << ::GetLastError() << ")";
            return;
        }
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
    ~StreamlessServer() {
        if (process_ != nullptr) {
            ::TerminateProcess(process_, 255);
            ::WaitForSingleObject(process_, 5000);
            ::CloseHandle(process_);
        }
    }
    StreamlessServer(const StreamlessServer&) = delete;
    StreamlessServer& operator=(const StreamlessServer&) = delete;

    DWORD id() const { return id_; }
    // The exit status; nothing while it still runs after `timeout`.
    std::optional<DWORD> status(std::chrono::milliseconds timeout) const {
        if (process_ == nullptr || ::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// A console starts a GUI program without streams; what it reports (here a
// server that cannot bind) still reaches that console, and no message box
// holds the program up.
TEST(Process, StartedFromAConsoleItReportsToThatConsole) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    Console console;
    ASSERT_TRUE(console.ready()) << "no console (error " << ::GetLastError() << ")";
    const ::test::TempDir dir("snakko-proc");
    const ::test::ScopedEnv data("SNAKKO_DATA", test::utf8(dir.path / "data"));

    const StreamlessServer server(0);
    EXPECT_EQ(server.status(10s), 1u);
    EXPECT_NE(console.text().find(BIND_ERROR), std::string::npos) << console.text();
}

// Started from Explorer there is neither a console nor a stream: the error
// shows in a message box, and the program ends once its user closes it.
TEST(Process, StartedFromExplorerItReportsInAMessageBox) {
    asio::io_context io;
    auto held = occupy_server_port(io);
    if (!held)
        GTEST_SKIP() << "127.0.0.1:17433 is in use by something else";
    // Nothing to attach to: this test lets go of its console (its own
    // output goes to the streams it was given), the program gets none.
    ::FreeConsole();
    const ::test::TempDir dir("snakko-proc");
    const ::test::ScopedEnv data("SNAKKO_DATA", test::utf8(dir.path / "data"));

    const StreamlessServer server(DETACHED_PROCESS);
    HWND box = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
        HWND found = ::FindWindowW(L"#32770", L"Snakkonet");
        DWORD owner = 0;
        if (found != nullptr && ::GetWindowThreadProcessId(found, &owner) != 0 && owner == server.id())
            box = found;
        else
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(box, nullptr) << "no message box";
    // The box's text control has the identifier 0xFFFF.
    wchar_t text[512] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 512);
    EXPECT_EQ(test::utf8(std::filesystem::path(text)).rfind(BIND_ERROR, 0), 0u) << test::utf8(std::filesystem::path(text));
    EXPECT_EQ(server.status(0ms), std::nullopt) << "it waits for the box";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(server.status(10s), 1u);
}

#endif

}  // namespace
