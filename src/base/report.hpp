#pragma once
// Lines for the person who started the program, on standard error. On Windows
// the program has no console of its own (none opens when it is started from
// Explorer); started from a console, it reports to that console, in UTF-16 so
// that Danish letters show whatever the console's code page. A pipe or a file
// its starter handed over gets the UTF-8 bytes, as on Linux. With neither, the
// line that ends the program can still be shown in a message box.

#include <cstdio>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace snakko {

#if defined(_WIN32)

// Called first in main. A stream the starter handed over stays.
inline void use_parent_console() {
    const DWORD type = ::GetFileType(::GetStdHandle(STD_ERROR_HANDLE));
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE)
        return;
    // Refused as "access denied" when the process has a console already: Wine
    // attaches a GUI program to the console it was started from.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED)
        return;
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE)
        ::SetStdHandle(STD_ERROR_HANDLE, console);
}

inline std::wstring wide_text(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

// Writes `line` and an end of line in one piece; false when there is no
// console or stream to write to (the program was started from Explorer).
inline bool report_line(std::string_view line) {
    const HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        const std::wstring text = wide_text(line) + L"\r\n";
        return ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    }
    const std::string text = std::string(line) + "\r\n";
    return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

// For the one line that ends the program when nobody can read standard
// error: a message box, which returns once the user closes it.
inline void report_in_box(std::string_view line) {
    ::MessageBoxW(nullptr, wide_text(line).c_str(), L"Snakkonet", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

#else

inline void use_parent_console() {}

inline bool report_line(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
}

// Standard error is always there to read.
inline void report_in_box(std::string_view) {}

#endif

}  // namespace snakko
