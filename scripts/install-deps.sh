#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; quick when all
# are present. Runs apt as root, or through sudo.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libboost1.81-dev libssl-dev libsqlite3-dev libargon2-dev libicu-dev
  libgtest-dev libbenchmark-dev libstb-dev
  openssl
  # The window: GLFW, OpenGL, stb_image, and the built-in default fonts.
  libglfw3-dev libgl-dev libstb-dev fonts-dejavu-core
  # Dear ImGui is built from Debian's source package (scripts/imgui-linux.sh):
  # dpkg-source unpacks it, patch applies the program's change, and its
  # FreeType rasteriser links FreeType, which renders colour emoji.
  dpkg-dev patch make libfreetype-dev
  # The colour emoji font, and fontconfig, which tells where it is.
  fonts-noto-color-emoji libfontconfig-dev
  # GLFW's native X11 header, for showing a part of the window (GLX).
  libxrandr-dev
  # The process test's display and the screenshot check: a virtual X server
  # with Mesa's software OpenGL, input scripting, capture and pixel sampling.
  xvfb xauth libgl1-mesa-dri x11-xserver-utils xdotool imagemagick
  # The screenshot check's window manager, which shows the window's icon in
  # its title bar and taskbar, and xprop, which reads the icon back.
  icewm x11-utils
  # The shared server's end-to-end run: its own loopback in a namespace.
  iproute2
  # The store that several shared servers share: libpq to build against, and
  # the server that the store tests start in a temporary folder.
  libpq-dev postgresql
  # Several nodes' shared state and the lines between them: hiredis to build
  # against, and the Redis server that the cluster test starts in a
  # temporary folder.
  libhiredis-dev redis-server
  # The load balancer in front of several nodes: its configuration in deploy/
  # is checked by HAProxy itself.
  haproxy
)
# The Windows build (scripts/windows.sh): the cross compiler, Wine to run the
# tests, and what building Debian's source packages of the libraries takes.
if [[ "${SNAKKO_WINDOWS:-0}" == 1 ]]; then
  PACKAGES+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64
    perl tcl xz-utils zip
    # The installer (NSIS: its 64-bit stubs run under wine64 alone), the icon
    # file that it and the executable carry (icotool), and reading the
    # executable's resources back (wrestool).
    nsis icoutils
  )
fi
# The Linux packages (scripts/packages.sh; CPack's DEB generator takes
# dpkg-shlibdeps from dpkg-dev, above): lintian checks the packages,
# desktop-file-utils and appstream the desktop entry and the AppStream file,
# debootstrap makes the clean Debian root they are installed into.
if [[ "${SNAKKO_PACKAGES:-0}" == 1 ]]; then
  PACKAGES+=(lintian desktop-file-utils appstream debootstrap)
fi
# Only the load benchmark compares against these servers; tests never need them.
if [[ "${SNAKKO_BENCH_PEER:-0}" == 1 ]]; then
  PACKAGES+=(inspircd ngircd)
fi
# Only the window's benchmark sits these clients beside it in a busy channel.
if [[ "${SNAKKO_BENCH_CLIENTS:-0}" == 1 ]]; then
  PACKAGES+=(irssi weechat-curses tmux)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt run (a second checkout installing at the same time).
APT=($SUDO apt-get -o DPkg::Lock::Timeout=900)
"${APT[@]}" update -qq
"${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
