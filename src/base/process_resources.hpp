#pragma once
// What the process may hold and holds: its limit on open files, raised as far
// as it may go, and its resident memory. A Linux and a Windows branch each.

#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#endif

namespace snakko {

// Raises the soft limit on open files to the hard one; the limit in force,
// or nothing where the system has no such limit (Windows: sockets are not
// bound by the C runtime's file limit).
inline std::optional<std::size_t> raise_open_file_limit() {
#if defined(_WIN32)
    return std::nullopt;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
#endif
}

// A write to a connection its peer has closed fails instead of ending the
// process. OpenSSL writes to its sockets with write(), which raises SIGPIPE
// there (asio's own sends ask the system not to); Windows has no such signal.
inline void ignore_broken_pipes() {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Bytes of the process's memory that are resident; 0 when unknown.
inline std::uint64_t resident_memory_bytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return counters.WorkingSetSize;
    return 0;
#else
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2)
        return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace snakko
