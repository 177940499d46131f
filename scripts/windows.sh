#!/usr/bin/env bash
# The Windows program, built on Debian 12 and tested under Wine.
#
# Installs the mingw-w64 cross compiler and Wine with apt, builds the Windows
# libraries from Debian's own source packages into a cache outside the work
# tree (one folder per library, named after its Debian version, so a second
# run only builds the project), cross-builds the project into build-windows/,
# runs every test under Wine in a private network namespace, packs
# dist/snakkonet-win64.zip and the installer dist/snakkonet-win64-setup.exe,
# and tests the installer in a fresh Wine prefix (scripts/windows-install-test.sh).
#
#   scripts/windows.sh               # everything
#   scripts/windows.sh --no-tests    # build and pack only
#   scripts/windows.sh --deps-only   # only the libraries
#
# SNAKKO_WINDOWS_CACHE sets the cache folder (default ~/.cache/snakkonet-windows).
# Extra arguments after -- go to ctest (for example -- -R Tls); they select
# among the cases that need no display.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

RUN_TESTS=1
DEPS_ONLY=0
CTEST_ARGS=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-tests) RUN_TESTS=0 ;;
    --deps-only) DEPS_ONLY=1 ;;
    --) shift; CTEST_ARGS=("$@"); break ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

SNAKKO_WINDOWS=1 scripts/install-deps.sh

CACHE=${SNAKKO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snakkonet-windows}
BUILD=$ROOT/build-windows
JOBS=$(nproc)
TRIPLE=x86_64-w64-mingw32
CC_WIN=$TRIPLE-gcc-posix
CXX_WIN=$TRIPLE-g++-posix
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
mkdir -p "$CACHE"/{apt,downloads,deps,work}

# say, die, installed_version and the Debian source functions (fetch, dep
# folders are built below).
ME=windows.sh
source "$ROOT/scripts/debian-source.sh"
source "$ROOT/scripts/imgui/recipe.sh"

# ---- building the libraries ----------------------------------------------
# Each library goes into deps/NAME-VERSION-KEY, where KEY changes with its
# recipe below, the cross compiler's version and the libraries it builds on.
# A folder is complete once it holds .complete; the libraries are built in
# place because their pkg-config and CMake files name the folder.

MINGW_VERSION=$(installed_version g++-mingw-w64-x86-64-posix)
declare -A DEP_DIR

recipe_key() {
  local name=$1
  shift
  {
    declare -f "build_$name"
    echo "$MINGW_VERSION"
    local extra
    for extra in "$@"; do
      if [[ -f $extra ]]; then cat "$extra"; else echo "$extra"; fi
    done
  } | sha1sum | cut -c1-10
}

# dep NAME VERSION SRCDIR [KEY_INPUTS...]: builds NAME with build_NAME SRC DEST
# unless it is in the cache already.
dep() {
  local name=$1 version=$2 src_dir=$3
  shift 3
  local key
  key=$(recipe_key "$name" "$@")
  local dest=$CACHE/deps/$name-${version//[:~]/_}-$key
  DEP_DIR[$name]=$dest
  [[ -f $dest/.complete ]] && return 0
  say "building $name $version for Windows"
  local work=$CACHE/work/$name
  rm -rf "$work" "$dest"
  mkdir -p "$work"
  unpack_source "$src_dir" "$work/src" || die "no source of $name to build from"
  local log=$work/build.log started=$SECONDS status
  # Not under `if`: there bash would ignore errexit inside the recipe.
  set +e
  (set -e; cd "$work"; "build_$name" "$work/src" "$dest") >"$log" 2>&1
  status=$?
  set -e
  if [[ $status -ne 0 ]]; then
    tail -n 40 "$log" >&2
    die "building $name failed (whole log: $log)"
  fi
  touch "$dest/.complete"
  rm -rf "$work"
  echo "   $name: $((SECONDS - started)) s"
}

cmake_windows() { cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release "$@"; }

# ICU: the cross build needs ICU's own tools, so a native build of the tools
# comes first. Only the common library is built for Windows, and its data
# library holds only the Unicode properties, normalization and the root
# locale: the program cases and classifies text and needs no locale data.
ICU_DATA_KEEP="root.res res_index.res pool.res icuver.res icustd.res likelySubtags.res metadata.res
cnvalias.icu uemoji.icu ulayout.icu nfkc.nrm nfkc_cf.nrm uts46.nrm"
build_icu() {
  local src=$1/source dest=$2
  mkdir -p native cross
  (cd native && "$src/configure" --disable-shared --enable-static --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex --disable-icu-config --disable-dyload \
    CC=gcc CXX=g++ CFLAGS=-O1 CXXFLAGS=-O1 >configure.log)
  # The top-level make would create these; only parts of the tree are made.
  mkdir -p native/lib native/bin
  make -C native config/icucross.mk config/icucross.inc
  local part
  for part in stubdata common i18n tools/toolutil tools/icupkg tools/pkgdata; do
    make -C "native/$part" -j"$JOBS"
  done
  local data
  data=$(compgen -G "$src/data/in/icudt*l.dat") || die "ICU's source has no prebuilt data archive"
  native/bin/icupkg -l "$data" | grep -v -x -F -f <(tr ' ' '\n' <<<"$ICU_DATA_KEEP") >remove.lst
  native/bin/icupkg -r remove.lst "$data"

  (cd cross && "$src/configure" --host=$TRIPLE --with-cross-build="$PWD/../native" --prefix="$dest" \
    --enable-static --disable-shared --disable-tools --disable-tests --disable-samples --disable-extras \
    --disable-icuio --disable-layoutex --disable-icu-config --disable-dyload --with-data-packaging=static \
    CC=$CC_WIN CXX=$CXX_WIN CFLAGS=-O2 CXXFLAGS=-O2 >configure.log)
  mkdir -p cross/lib cross/bin
  for part in stubdata common data; do
    make -C "cross/$part" -j"$JOBS"
  done
  mkdir -p "$dest/include/unicode" "$dest/lib"
  cp "$src"/common/unicode/*.h "$dest/include/unicode/"
  # The names CMake's FindICU looks for.
  cp cross/lib/libsicuuc.a "$dest/lib/libicuuc.a"
  cp cross/lib/sicudt.a "$dest/lib/libicudt.a"
}

# OpenSSL: the libraries only, without the parts a TLS 1.2+ client and the
# tests' certificate authority never use. Its folder for settings and
# certificates stays OpenSSL's Windows default (under Program Files, where
# only administrators write), and no settings file is read unasked.
OPENSSL_OFF="no-shared no-tests no-autoload-config no-legacy no-engine no-dso no-module no-comp no-ssl3 no-dtls no-srp no-srtp
no-sctp no-cms no-ts no-cmp no-gost no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-bf no-cast no-camellia no-seed
no-aria no-sm2 no-sm3 no-sm4 no-whirlpool no-scrypt no-siv no-capieng no-padlockeng no-afalgeng
no-devcryptoeng no-loadereng no-ui-console no-nextprotoneg no-rfc3779 no-ec2m no-ocsp no-ct no-md4
no-rmd160 no-ocb no-async"
build_openssl() {
  local src=$1 dest=$2
  # shellcheck disable=SC2086
  # Configure takes a Windows path for a relative one, so the folders that
  # are compiled in are given to make.
  local windows_dir="C:/Program Files/Common Files/SSL"
  (cd "$src" && ./Configure mingw64 $OPENSSL_OFF --cross-compile-prefix=$TRIPLE- --prefix="$dest" --libdir=lib &&
    make -j"$JOBS" build_libs "OPENSSLDIR=$windows_dir" "ENGINESDIR=$windows_dir/engines-3" \
      "MODULESDIR=$windows_dir/ossl-modules" &&
    make install_dev)
}

# SQLite: the amalgamation is generated from the source tree (with tclsh),
# then compiled alone.
build_sqlite3() {
  local src=$1 dest=$2
  mkdir -p gen
  (cd gen && "$src/configure" --disable-tcl --disable-readline >configure.log && make -j"$JOBS" sqlite3.c)
  mkdir -p "$dest/include" "$dest/lib"
  $CC_WIN -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0 \
    -c gen/sqlite3.c -o sqlite3.o
  $TRIPLE-ar rcs "$dest/lib/libsqlite3.a" sqlite3.o
  cp gen/sqlite3.h gen/sqlite3ext.h "$dest/include/"
}

build_argon2() {
  local src=$1 dest=$2
  mkdir -p "$dest/include" "$dest/lib/pkgconfig"
  local f objs=()
  for f in argon2 core blake2/blake2b thread encoding opt; do
    $CC_WIN -O2 -std=c89 -I"$src/include" -I"$src/src" -c "$src/src/$f.c" -o "${f//\//_}.o"
    objs+=("${f//\//_}.o")
  done
  $TRIPLE-ar rcs "$dest/lib/libargon2.a" "${objs[@]}"
  cp "$src/include/argon2.h" "$dest/include/"
  cat >"$dest/lib/pkgconfig/libargon2.pc" <<EOF
prefix=$dest
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libargon2
Description: Development libraries for libargon2
Version: $SRC_VERSION
Libs: -L\${libdir} -largon2
Cflags: -I\${includedir}
EOF
}

build_googletest() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  cmake --build build --parallel "$JOBS"
  cmake --install build
}

build_benchmark() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF \
    -DGIT_VERSION="${SRC_VERSION%%-*}"
  cmake --build build --parallel "$JOBS"
  cmake --install build
}

build_glfw3() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_SHARED_LIBS=OFF \
    -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  cmake --build build --parallel "$JOBS"
  cmake --install build
}

# stb and Dear ImGui with the Makefiles Debian builds them with: the same
# header folders (stb/, imgui/) and pkg-config files as on Linux. Of stb only
# the image parts and the font packing that ImGui takes from it.
build_stb() {
  local src=$1 dest=$2
  make -C "$src" -j"$JOBS" CC=$CC_WIN AR=$TRIPLE-ar MULTIARCH= PREFIX="$dest" LIBDIR=lib \
    CFLAGS="-O2 -fwrapv" OBJS="stb_image.o stb_image_write.o stb_image_resize.o stb_rect_pack_truetype.o" \
    install-static install-header
}

# FreeType with what colour glyphs take: libpng for the bitmap emoji of
# CBDT fonts (Noto Color Emoji), zlib under libpng. The layered glyphs of
# COLR fonts (Segoe UI Emoji) need FreeType alone.
build_zlib() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" -DINSTALL_PKGCONFIG_DIR="$dest/lib/pkgconfig"
  cmake --build build --parallel "$JOBS" --target zlibstatic
  mkdir -p "$dest/include" "$dest/lib/pkgconfig"
  cp "$src/zlib.h" build/zconf.h "$dest/include/"
  # The static library is libzlibstatic.a for MinGW; FindZLIB looks for libz.a.
  cp build/libzlibstatic.a "$dest/lib/libz.a"
  cp build/zlib.pc "$dest/lib/pkgconfig/"
}

build_libpng() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" -DSNAKKO_WINDOWS_DEPS="${DEP_DIR[zlib]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_EXECUTABLES=ON
  cmake --build build --parallel "$JOBS" --target png_static
  # The headers where FindPNG looks and where libpng.pc points.
  mkdir -p "$dest/include/libpng16" "$dest/lib/pkgconfig"
  cp "$src/png.h" "$src/pngconf.h" build/pnglibconf.h "$dest/include/"
  cp "$src/png.h" "$src/pngconf.h" build/pnglibconf.h "$dest/include/libpng16/"
  cp build/libpng16.a "$dest/lib/libpng16.a"
  cp build/libpng16.a "$dest/lib/libpng.a"
  local pc
  pc=$(compgen -G "build/libpng*.pc" | head -n 1) || die "libpng's build made no pkg-config file"
  cp "$pc" "$dest/lib/pkgconfig/libpng.pc"
  cp "$pc" "$dest/lib/pkgconfig/libpng16.pc"
}

build_freetype() {
  local src=$1 dest=$2
  cmake_windows -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$dest" \
    -DSNAKKO_WINDOWS_DEPS="${DEP_DIR[zlib]};${DEP_DIR[libpng]}" -DBUILD_SHARED_LIBS=OFF \
    -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake --build build --parallel "$JOBS"
  cmake --install build
}

build_imgui() {
  local src=$1 dest=$2
  local stb=${DEP_DIR[stb]} glfw=${DEP_DIR[glfw3]} freetype=${DEP_DIR[freetype]}
  imgui_configure "$src"
  # VERSION as Debian's rules give it; its pkg-config file asks for stb and
  # FreeType, whose folders are on the project's pkg-config path.
  make -C "$src" -j"$JOBS" CXX=$CXX_WIN AR=$TRIPLE-ar MULTIARCH= PREFIX="$dest" LIBDIR=lib \
    VERSION="${SRC_VERSION%%+*}" LIBS= PKG_CONFIG=true CXXFLAGS=-O2 \
    CPPFLAGS="-I. -I$stb/include -I$glfw/include -I$freetype/include/freetype2 \
      -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION \
      -DIMGUI_STB_RECT_PACK_FILENAME=\"<stb/stb_rect_pack.h>\" -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION \
      -DIMGUI_STB_TRUETYPE_FILENAME=\"<stb/stb_truetype.h>\"" \
    SRCS="$IMGUI_SRCS" install-static install-header
}

# Boost is header-only for this project: Debian's headers, through a folder
# of their own so that no other host header is ever on the include path.
boost_headers() {
  local version
  version=$(installed_version libboost1.81-dev)
  local dest=$CACHE/deps/boost-${version//[:~]/_}
  if [[ ! -d $dest ]]; then
    mkdir -p "$dest.partial/include"
    ln -s /usr/include/boost "$dest.partial/include/boost"
    mv "$dest.partial" "$dest"
  fi
  DEP_DIR[boost]=$dest
}

build_dependencies() {
  update_source_lists
  boost_headers
  local name
  for name in icu openssl sqlite3 googletest benchmark glfw3 libstb zlib libpng1.6 freetype imgui; do
    fetch "$name"
    case $name in
      libstb) dep stb "$SRC_VERSION" "$SRC_DIR" ;;
      zlib) dep zlib "$SRC_VERSION" "$SRC_DIR" "$TOOLCHAIN" ;;
      libpng1.6) dep libpng "$SRC_VERSION" "$SRC_DIR" "$TOOLCHAIN" "${DEP_DIR[zlib]}" ;;
      freetype) dep freetype "$SRC_VERSION" "$SRC_DIR" "$TOOLCHAIN" "${DEP_DIR[zlib]}" "${DEP_DIR[libpng]}" ;;
      imgui)
        dep imgui "$SRC_VERSION" "$SRC_DIR" "${DEP_DIR[stb]}" "${DEP_DIR[glfw3]}" "${DEP_DIR[freetype]}" \
          "${IMGUI_RECIPE_FILES[@]}"
        ;;
      googletest | benchmark | glfw3) dep "$name" "$SRC_VERSION" "$SRC_DIR" "$TOOLCHAIN" ;;
      *) dep "$name" "$SRC_VERSION" "$SRC_DIR" ;;
    esac
  done
  # bookworm's argon2 tarball is not served by the archive; trixie's is the
  # same library with the same interface.
  fetch argon2 trixie
  dep argon2 "$SRC_VERSION" "$SRC_DIR"

  # Folders of earlier versions or recipes are of no further use.
  local keep=" ${DEP_DIR[*]} " d
  for d in "$CACHE"/deps/*; do
    [[ $keep == *" $d "* ]] || rm -rf "$d"
  done
}

# ---- the project -------------------------------------------------------------

SYSTEM_DLLS="kernel32|user32|gdi32|advapi32|ws2_32|mswsock|bcrypt|crypt32|shell32|ole32|oleaut32|opengl32|msvcrt|shlwapi|imm32|winmm|dwmapi|ntdll|secur32|iphlpapi|rpcrt4|version|psapi"

build_project() {
  say "building the project for Windows"
  local deps
  deps=$(IFS=';'; echo "${DEP_DIR[*]}")
  # CMake keeps what it found in the library folders; a library built anew
  # lives in another folder, so the settings are found again.
  if [[ -f $BUILD/CMakeCache.txt && "$(cat "$BUILD/.library-folders" 2>/dev/null)" != "$deps" ]]; then
    rm -f "$BUILD/CMakeCache.txt"
  fi
  mkdir -p "$BUILD"
  printf '%s\n' "$deps" >"$BUILD/.library-folders"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSNAKKO_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
  cmake --build "$BUILD" --parallel "$JOBS"
  # Nothing but Windows' own system DLLs may be imported.
  local exe foreign
  for exe in snakkonet.exe snakko-probe.exe; do
    foreign=$($TRIPLE-objdump -p "$BUILD/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
      grep -v -x -E "($SYSTEM_DLLS)\.dll|api-ms-win-.*\.dll" || true)
    [[ -z $foreign ]] || die "$exe needs DLLs that are not part of Windows: $foreign"
  done
}

# ---- tests under Wine --------------------------------------------------------
# Wine keeps its sockets in the wineserver process, so the server must be
# started inside the tests' network namespace: an older one of the same prefix
# is waited for, and the one started here is stopped at the end.

export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

wine_prefix() {
  local version
  version=$(installed_version wine64)
  export WINEPREFIX=$CACHE/wine-${version//[:~]/_}
  if [[ ! -f $WINEPREFIX/.ready ]]; then
    say "Wine prefix"
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
    [[ -f $WINEPREFIX/system.reg ]] || die "wineboot did not create a Wine prefix in $WINEPREFIX"
    touch "$WINEPREFIX/.ready"
  fi
}

# Cases that need Wine's display: a window on the screen, a console window,
# a message box.
# Once a Wine session has a display every program of it uses that one, so
# the cases that check the program without a display run in a session of
# their own first.
DISPLAY_TESTS='^Process\.(OnADisplay|StartedFrom)'

run_tests() {
  wine_prefix
  say "tests under Wine"
  local started=$SECONDS
  "$WINESERVER" -w
  local status=0
  unshare -n env BUILD="$BUILD" JOBS="$JOBS" WINE="$WINE" WINESERVER="$WINESERVER" DISPLAY_TESTS="$DISPLAY_TESTS" \
    bash -c '
    set -u
    ip link set lo up || exit 1
    # One Wine session: its own wineserver, whose first program starts the
    # background services. They keep the standard streams they were given:
    # here, none that a test run would wait on.
    session() {
      "$WINESERVER" -p
      "$WINE" wineboot </dev/null >/dev/null 2>&1
      ctest --test-dir "$BUILD" --output-on-failure --parallel "$JOBS" --timeout 300 "$@"
      local s=$?
      "$WINESERVER" -k
      "$WINESERVER" -w
      return $s
    }
    unset DISPLAY
    session -E "$DISPLAY_TESTS" "$@"
    status=$?
    # A selection of cases given on the command line is made among the others.
    [[ $# -eq 0 ]] || exit $status
    # A virtual display; Wine draws on the X display named in DISPLAY.
    fifo=$(mktemp -u) && mkfifo "$fifo" || exit 1
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    display=""
    read -r display <"$fifo" || true
    rm -f "$fifo"
    [[ -n $display ]] || { echo "windows.sh: Xvfb did not start" >&2; kill "$xvfb" 2>/dev/null; exit 1; }
    DISPLAY=:$display session -R "$DISPLAY_TESTS" "$@" || status=1
    kill "$xvfb"
    exit $status' bash "${CTEST_ARGS[@]}" || status=$?
  echo "   tests under Wine: $((SECONDS - started)) s"
  return $status
}

# ---- the zip -----------------------------------------------------------------

pack() {
  say "dist/snakkonet-win64.zip"
  local stage=$BUILD/dist
  rm -rf "$stage"
  mkdir -p "$stage/Snakkonet" "$ROOT/dist"
  $TRIPLE-strip -o "$stage/Snakkonet/snakkonet.exe" "$BUILD/snakkonet.exe"
  # Windows' editors read a text file best with CR LF and a byte-order mark.
  printf '\xef\xbb\xbf' >"$stage/Snakkonet/LAESMIG.txt"
  sed 's/$/\r/' "$ROOT/scripts/windows-readme.txt" >>"$stage/Snakkonet/LAESMIG.txt"
  rm -f "$ROOT/dist/snakkonet-win64.zip"
  (cd "$stage" && zip -q -X -r "$ROOT/dist/snakkonet-win64.zip" Snakkonet)
  installer "$BUILD/generated/installer/version.nsh" "$ROOT/dist/snakkonet-win64-setup.exe"
}

# ---- the installer -------------------------------------------------------------
# NSIS (makensis) makes it from the zip's files (deploy/windows/snakkonet.nsi).

# installer DEFINES OUT: the installer with the version and paths of DEFINES.
installer() {
  say "${2#"$ROOT/"}"
  # The welcome and finish pages' picture: the icon on the window's background.
  convert -size 164x314 xc:'#15111F' "$BUILD/icons/snakkonet-128.png" -gravity center -composite \
    BMP3:"$BUILD/dist/installer-side.bmp"
  makensis -V2 -INPUTCHARSET UTF8 -DDEFINES="$1" -DEXE="$BUILD/dist/Snakkonet/snakkonet.exe" \
    -DREADME="$BUILD/dist/Snakkonet/LAESMIG.txt" -DSIDE="$BUILD/dist/installer-side.bmp" -DOUT="$2" \
    "$ROOT/deploy/windows/snakkonet.nsi" >/dev/null
}

# The upgrade is tested from the same program packed as an older version.
test_installer() {
  local older=$BUILD/dist/snakkonet-older-setup.exe started=$SECONDS
  sed 's/^!define VERSION .*/!define VERSION "0.0.1"/' "$BUILD/generated/installer/version.nsh" \
    >"$BUILD/dist/older-version.nsh"
  installer "$BUILD/dist/older-version.nsh" "$older"
  say "the installer under Wine"
  local status=0
  WINE="$WINE" WINESERVER="$WINESERVER" "$ROOT/scripts/windows-install-test.sh" "$BUILD" \
    "$ROOT/dist/snakkonet-win64-setup.exe" "$older" || status=$?
  echo "   installer under Wine: $((SECONDS - started)) s"
  return $status
}

TOTAL_START=$SECONDS
build_dependencies
[[ $DEPS_ONLY -eq 1 ]] && exit 0
build_project
pack
status=0
[[ $RUN_TESTS -eq 1 ]] && { run_tests || status=$?; }
[[ $RUN_TESTS -eq 1 ]] && { test_installer || status=$?; }
echo "windows.sh: $((SECONDS - TOTAL_START)) s"
exit $status
