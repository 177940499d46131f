# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers (the
# posix thread model, which std::thread and std::mutex need) and runs what it
# builds under Wine. scripts/windows.sh passes SNAKKO_WINDOWS_DEPS, the list of
# folders holding the Windows builds of the libraries; nothing is looked up
# anywhere else, so the host's Linux libraries and headers never leak in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SNAKKO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SNAKKO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SNAKKO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SNAKKO_MINGW}-windres)
set(CMAKE_AR ${SNAKKO_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${SNAKKO_MINGW}-ranlib CACHE FILEPATH "")

# try_compile projects read this file again and need the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SNAKKO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${SNAKKO_MINGW} ${SNAKKO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the program is one file with no DLLs beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS ON)

set(pkg_config_dirs "")
foreach(dir IN LISTS SNAKKO_WINDOWS_DEPS)
  string(APPEND pkg_config_dirs "${dir}/lib/pkgconfig:")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 APIs; ICU linked statically; the coroutine-heavy network code
# needs more sections per object than the COFF default allows.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DU_STATIC_IMPLEMENTATION")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DU_STATIC_IMPLEMENTATION -Wa,-mbig-obj")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# Test discovery runs the test programs under Wine; doing it when the tests
# run keeps Wine out of the build and inside the tests' network namespace.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
