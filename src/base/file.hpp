#pragma once
// Opening files for writing that must not exist yet, the same on every
// platform.

#include <cstdio>
#include <filesystem>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace snakko {

// Creates `path` and opens it for writing in binary mode; fails (errno
// EEXIST) when anything is there already, so no other writer's file is ever
// cut short.
inline std::FILE* create_new_file(const std::filesystem::path& path) {
#if defined(_WIN32)
    // The C runtime's fopen takes "x" without honouring it; the exclusive
    // flag of the lower level is the one that holds.
    const int fd = ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::_wfdopen(fd, L"wb");
    if (file == nullptr)
        ::_close(fd);
    return file;
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace snakko
