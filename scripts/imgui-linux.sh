#!/usr/bin/env bash
# Dear ImGui 1.86 for the Linux build, as the Windows build has it: Debian's
# source package built with 32-bit characters and the FreeType rasteriser
# (scripts/imgui/recipe.sh) against Debian's FreeType, stb and GLFW. Built
# once into ~/.cache/snakkonet/imgui (SNAKKO_CACHE moves the cache) and again
# only when the recipe, the compiler or those libraries change; prints the
# folder. CMake runs it when it configures a build (cmake/Dependencies.cmake);
# the packages it needs come from scripts/install-deps.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ME=imgui-linux.sh
CACHE=${SNAKKO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snakkonet}
source "$ROOT/scripts/debian-source.sh"
source "$ROOT/scripts/imgui/recipe.sh"
DEST=$CACHE/imgui
JOBS=$(nproc)

build_imgui_linux() {
  local src=$1 dest=$2 version=$3
  imgui_configure "$src"
  # VERSION as Debian's rules give it. Position-independent: the program is
  # linked as a PIE.
  make -C "$src" -j"$JOBS" PREFIX="$dest" LIBDIR=lib VERSION="${version%%+*}" LIBS="freetype2 glfw3" \
    CXXFLAGS="-O2 -g -fPIC" SRCS="$IMGUI_SRCS" install-static install-header
}

key=$({
  declare -f build_imgui_linux
  cat "${IMGUI_RECIPE_FILES[@]}"
  for p in g++ libfreetype-dev libstb-dev libglfw3-dev; do installed_version "$p" || echo "no $p"; done
} | sha1sum | cut -c1-10)

mkdir -p "$CACHE"
# Builds of several work trees may configure at once.
exec 9>"$CACHE/imgui.lock"
flock 9
if [[ -f $DEST/.complete && "$(cat "$DEST/.key" 2>/dev/null)" == "$key" ]]; then
  printf '%s\n' "$DEST"
  exit 0
fi

{
  started=$SECONDS
  # The lists are read once; a cache without them, or whose lists no longer
  # name the package, reads them again.
  compgen -G "$CACHE/apt/bookworm/lists/*Sources*" >/dev/null || update_source_lists bookworm
  [[ -n $(source_version imgui bookworm) ]] || update_source_lists bookworm
  fetch imgui
  say "building Dear ImGui $SRC_VERSION for Linux"
  work=$CACHE/work-imgui
  rm -rf "$work" "$DEST"
  mkdir -p "$work"
  unpack_source "$SRC_DIR" "$work/src" || die "no source of imgui to build from"
  set +e
  (set -e; build_imgui_linux "$work/src" "$DEST" "$SRC_VERSION") >"$work/build.log" 2>&1
  status=$?
  set -e
  if [[ $status -ne 0 ]]; then
    tail -n 40 "$work/build.log"
    die "building Dear ImGui failed (whole log: $work/build.log)"
  fi
  printf '%s\n' "$key" >"$DEST/.key"
  touch "$DEST/.complete"
  rm -rf "$work"
  echo "   Dear ImGui: $((SECONDS - started)) s"
} >&2
printf '%s\n' "$DEST"
