# All third-party code comes from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
if(NOT WIN32)
  # The PostgreSQL store of a shared server with several nodes.
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
  # Several nodes' shared state and the lines between them, on Redis.
  pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
endif()
if(WIN32)
  # Linked statically, ICU keeps its data in a library of its own.
  find_package(ICU REQUIRED COMPONENTS uc data)
else()
  find_package(ICU REQUIRED COMPONENTS uc)
endif()

# Boost.Asio, header-only: without its deprecated names, and without the
# Boost.Coroutine support (the program's coroutines are C++20's).
add_library(snakko_asio INTERFACE)
target_link_libraries(snakko_asio INTERFACE Boost::boost Threads::Threads)
target_compile_definitions(snakko_asio INTERFACE
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_DISABLE_BOOST_COROUTINE)
if(WIN32)
  # Winsock, and the extension functions behind asio's I/O completion port.
  target_link_libraries(snakko_asio INTERFACE ws2_32 mswsock)
  # With mingw-w64's posix threads asio picks its thread type by whether
  # <pthread.h> came before it, so one file could build the io_context's
  # timer thread as a Win32 thread and another join it as a POSIX one. Every
  # file makes the same choice.
  target_compile_definitions(snakko_asio INTERFACE BOOST_ASIO_HAS_PTHREADS)
endif()

# The window: Dear ImGui with its GLFW and OpenGL 3 backends and its FreeType
# rasteriser, built from Debian's source with 32-bit characters (Windows:
# scripts/windows.sh; Linux: scripts/imgui-linux.sh, run here, quick once
# built), GLFW 3, OpenGL, stb_image.
if(NOT WIN32)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/imgui-linux.sh
    OUTPUT_VARIABLE SNAKKO_IMGUI_DIR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE imgui_status)
  if(NOT imgui_status EQUAL 0 OR NOT EXISTS "${SNAKKO_IMGUI_DIR}/lib/pkgconfig/imgui.pc")
    message(FATAL_ERROR "scripts/imgui-linux.sh could not build Dear ImGui (it needs the packages of scripts/install-deps.sh)")
  endif()
  # Before the system's folders, where Debian's own build (16-bit characters)
  # may be installed.
  set(ENV{PKG_CONFIG_PATH} "${SNAKKO_IMGUI_DIR}/lib/pkgconfig")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/imgui-linux.sh ${PROJECT_SOURCE_DIR}/scripts/imgui/recipe.sh
    ${PROJECT_SOURCE_DIR}/scripts/imgui/missing-glyph-handler.patch ${PROJECT_SOURCE_DIR}/scripts/debian-source.sh)
endif()
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
if(WIN32)
  # Linked statically, FreeType needs what it decodes colour bitmaps with.
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  # After the libraries that pkg-config lists in its own order.
  target_link_libraries(PkgConfig::FREETYPE INTERFACE PNG::PNG ZLIB::ZLIB)
  target_link_libraries(PkgConfig::IMGUI INTERFACE PNG::PNG ZLIB::ZLIB)
else()
  # Where the system keeps its colour emoji font.
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
endif()
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(glfw3 3.3 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
