/*
 * Starts a child process with its standard error redirected into a pipe, gathers that text and the
 * exit status, and also inspects or ends processes known only by their id. The Win32 and POSIX
 * halves each define an Impl with the process, the pipe's read end and the text so far;
 * error_output and wait_for_output at the end serve both. No thread drains the pipe: text moves
 * into `output` only when collect() runs, from finish, error_output or wait_for_output. finish
 * also lets go of the process, so a second call returns an empty Outcome.
 */
#include "common/process.hpp"

#include "common/scratch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#include <shellapi.h>
#include <cwchar>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this; the constructor walks it to build the child's
// environment.
extern char** environ;
#endif

namespace test {

using namespace std::chrono_literals;

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{status " << (o.status ? std::to_string(*o.status) : "running") << ", stderr \""
              << o.error_output << "\"}";
}

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) { return path_from_utf8(text).wstring(); }
std::string narrow(const std::wstring& text) { return utf8(std::filesystem::path(text)); }

// Quotes one argument the way the C runtime's command-line parser reads it
// back: backslashes count only before a quote.
std::wstring quoted(const std::wstring& arg) {
    // Backslashes alone need no quoting, but an empty argument does, or it would vanish from the
    // command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote itself:
        // one backslash and a quote become three backslashes and a quote. Before any other
        // character the backslashes go out unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled to keep them from escaping
    // it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// This process's environment with `changes` applied; names compare without
// regard to case, as Windows does.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
    auto same_name = [](const std::wstring& a, const std::wstring& b) { return ::_wcsicmp(a.c_str(), b.c_str()) == 0; };
    std::wstring block;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            // The search starts at 1 because Windows keeps entries whose name itself begins with
            // '=', such as "=C:=C:\dir", where the name is "=C:".
            const std::wstring name = text.substr(0, text.find(L'=', 1));
            bool changed = false;
            for (const auto& change : changes)
                changed = changed || same_name(wide(change.first), name);
            if (!changed)
                block += text + L'\0';
        }
        ::FreeEnvironmentStringsW(strings);
    }
    // A change without a value was dropped from the copy above and is not added here, which is how
    // a variable gets removed.
    for (const auto& [name, value] : changes)
        if (value)
            block += wide(name) + L"=" + wide(*value) + L'\0';
    // Each entry carries its own terminator; this additional null ends the whole block.
    return block + L'\0';
}

}  // namespace

// A null `process` means that it never started or that finish() has already released it.
// `read_end` stays open until the destructor, and `output` keeps growing over all calls of
// collect().
struct ChildProcess::Impl {
    HANDLE process = nullptr;
    HANDLE read_end = nullptr;
    std::string output;

    void collect() {
        // The limit of 1000 reads of up to 4096 bytes, about 4 MB, lets the caller get back to its
        // deadline even if the child never stops writing.
        for (int i = 0; i < 1000; ++i) {
            DWORD available = 0;
            // ReadFile would block on an empty pipe, so it is called only when bytes are waiting.
            // The peek also fails once the pipe is broken, which ends the loop too.
            if (!::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) || available == 0)
                return;
            char buffer[4096];
            DWORD n = 0;
            if (!::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) || n == 0)
                return;
            output.append(buffer, n);
        }
    }
};

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env)
    : impl_(std::make_unique<Impl>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    // Both ends are created inheritable, then the read end loses the flag, so that of the two only
    // the write end passes to the child.
    if (!::CreatePipe(&impl_->read_end, &write_end, &inherit, 0)) {
        ADD_FAILURE() << "pipe";
        return;
    }
    ::SetHandleInformation(impl_->read_end, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = wide(executable);
    // The program is repeated as the first item of the command line because the child takes its
    // argv[0] from there.
    std::wstring command_line = quoted(program);
    for (const auto& a : args)
        command_line += L" " + quoted(wide(a));
    std::wstring environment = environment_block(env);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The Unicode flag
    // is required because the environment block holds wide characters, and inheritance must be on
    // for the standard handles to reach the child.
    if (::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                         environment.data(), nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        impl_->process = info.hProcess;
    } else {
        ADD_FAILURE() << "cannot start " << executable << " (error " << ::GetLastError() << ")";
    }
    ::CloseHandle(write_end);
}

// A child that is still held gets one round of finish() and is killed if it has not exited by
// then, so no test leaves it running.
ChildProcess::~ChildProcess() {
    if (impl_->process)
        finish(0ms);
    if (impl_->read_end)
        ::CloseHandle(impl_->read_end);
}

bool ChildProcess::started() const { return impl_->process != nullptr; }

bool ChildProcess::send_signal(int) { return false; }

Outcome ChildProcess::finish(std::chrono::milliseconds timeout) {
    Outcome outcome;
    if (!impl_->process)
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Draining in every round matters: a child blocked on a full pipe would never exit.
        impl_->collect();
        if (::WaitForSingleObject(impl_->process, 10) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(impl_->process, &code);
            outcome.status = static_cast<int>(code);
            break;
        }
        // Checked after the wait, so a process that has already exited reports its status even
        // with a timeout of 0.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::TerminateProcess(impl_->process, 255);
            ::WaitForSingleObject(impl_->process, 5000);
            // The status stays absent after a kill; that is how the caller recognises a timeout.
            break;
        }
    }
    ::CloseHandle(impl_->process);
    impl_->process = nullptr;
    // Picks up what the child wrote between the last round and its end.
    impl_->collect();
    outcome.error_output = impl_->output;
    return outcome;
}

std::vector<std::string> process_arguments(long process_id) {
    // The query right serves NtQueryInformationProcess, the read right ReadProcessMemory.
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                         static_cast<DWORD>(process_id));
    if (!process)
        return {};
    // The command line sits in the process parameters of the process's own
    // environment block. A process that has only just been created may not
    // have them set up yet.
    std::wstring command_line;
    // Only an empty command line is retried, every 20 ms for up to 5 seconds; a failed read of the
    // structures gives up at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (command_line.empty() && std::chrono::steady_clock::now() < deadline) {
        PROCESS_BASIC_INFORMATION basic{};
        PEB peb{};
        RTL_USER_PROCESS_PARAMETERS parameters{};
        SIZE_T n = 0;
        // Follows a chain of addresses that are valid only in the other process, so each structure
        // is copied over before its pointer is used: basic information, then the PEB, then the
        // parameters.
        if (::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
            !::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &n) ||
            !::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &n))
            break;
        // Length counts bytes, not characters: 24 bytes make 12 wide characters.
        command_line.assign(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
        if (!command_line.empty() && !::ReadProcessMemory(process, parameters.CommandLine.Buffer, command_line.data(),
                                                          parameters.CommandLine.Length, &n))
            command_line.clear();
        if (command_line.empty())
            std::this_thread::sleep_for(20ms);
    }
    ::CloseHandle(process);
    std::vector<std::string> argv;
    // CommandLineToArgvW would answer an empty text with the path of the current program, so it
    // must not be asked.
    if (command_line.empty())
        return argv;
    int count = 0;
    // The array and its strings are a single allocation, released by one LocalFree.
    if (wchar_t** parts = ::CommandLineToArgvW(command_line.c_str(), &count)) {
        for (int i = 0; i < count; ++i)
            argv.push_back(narrow(parts[i]));
        ::LocalFree(parts);
    }
    return argv;
}

bool under_wine() {
    // Wine's ntdll exports this function and the one in Windows does not. GetModuleHandleW takes
    // no reference, so there is nothing to release.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void kill_process(long process_id) {
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process_id))) {
        ::TerminateProcess(process, 255);
        ::CloseHandle(process);
    }
}

#else

// A `pid` of -1 means no process. The methods test for it first, since kill() and waitpid() read
// -1 as "every process" and "any child".
struct ChildProcess::Impl {
    pid_t pid = -1;
    int read_end = -1;
    std::string output;

    void collect() {
        char buffer[4096];
        for (int i = 0; i < 1000; ++i) {
            // The descriptor is non-blocking: an empty pipe gives -1 and a closed one gives 0, and
            // both end the loop.
            const ssize_t n = ::read(read_end, buffer, sizeof buffer);
            if (n <= 0)
                return;
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

ChildProcess::ChildProcess(const std::string& executable, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env)
    : impl_(std::make_unique<Impl>()) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    // Only the read end becomes non-blocking; the child's standard error keeps its usual blocking
    // writes.
    impl_->read_end = fds[0];
    ::fcntl(impl_->read_end, F_SETFL, O_NONBLOCK);

    std::vector<std::string> env_text;
    for (const auto& [name, value] : env)
        if (value)
            env_text.push_back(name + "=" + *value);
    // Inherited variables named in `env` are skipped, whether they were replaced above or are to
    // be left out.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!env.contains(std::string(entry.substr(0, entry.find('=')))))
            env_text.emplace_back(entry);
    }
    // The pointers are taken only once `env_text` is complete, because growing the vector could
    // move the strings they point to. The same holds for `argv_text` below.
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text = {executable};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child carries these out in order: the write end must be duplicated onto standard error
    // before the original descriptor is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // The path is used as given, without a search of PATH. After a failure the content of `pid` is
    // unspecified, so it is set back to -1.
    if (::posix_spawn(&impl_->pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << executable;
        impl_->pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
}

ChildProcess::~ChildProcess() {
    if (impl_->pid > 0)
        finish(0ms);
    if (impl_->read_end >= 0)
        ::close(impl_->read_end);
}

bool ChildProcess::started() const { return impl_->pid > 0; }

bool ChildProcess::send_signal(int number) { return impl_->pid > 0 && ::kill(impl_->pid, number) == 0; }

Outcome ChildProcess::finish(std::chrono::milliseconds timeout) {
    Outcome outcome;
    if (impl_->pid <= 0)
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        impl_->collect();
        const pid_t done = ::waitpid(impl_->pid, &status, WNOHANG);
        if (done == impl_->pid) {
            // Death by a signal is reported as a shell does, as 128 plus its number: SIGTERM, 15,
            // gives 143.
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // SIGKILL cannot be caught, so the blocking waitpid that follows returns soon and leaves
        // no zombie. Its status is not passed on, which marks the timeout.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(impl_->pid, SIGKILL);
            ::waitpid(impl_->pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Once reaped, the number may be given to another process, so send_signal() must no longer see
    // it.
    impl_->pid = -1;
    impl_->collect();
    outcome.error_output = impl_->output;
    return outcome;
}

std::vector<std::string> process_arguments(long process_id) {
    std::ifstream in("/proc/" + std::to_string(process_id) + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    std::string arg;
    // Every argument ends in a null byte, so empty ones survive: "a\0\0b\0" gives "a", "" and "b".
    // If the file cannot be opened, the loop never runs and the result is empty.
    while (std::getline(in, arg, '\0'))
        argv.push_back(arg);
    return argv;
}

// SIGTERM lets the process clean up or even ignore the request, unlike TerminateProcess in the
// Windows half.
void kill_process(long process_id) { ::kill(static_cast<pid_t>(process_id), SIGTERM); }

bool under_wine() { return false; }

#endif

// Still works after finish(), as both the text and the read end are kept.
std::string ChildProcess::error_output() {
    impl_->collect();
    return impl_->output;
}

// Searches everything collected since the start, so text that arrived earlier or in several pieces
// is found. The first look comes before the deadline check, so a timeout of 0 still tests once.
// The exit of the child does not cut the wait short.
bool ChildProcess::wait_for_output(const std::string& part, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (error_output().find(part) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace test
