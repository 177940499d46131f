# Dear ImGui as the program builds it, for Linux (scripts/imgui-linux.sh) and
# for Windows (scripts/windows.sh): Debian's source package with its own
# Makefile, plus what colour emoji take. Sourced; ROOT is the work tree.

# The library's parts: the toolkit, the std::string helpers, the FreeType
# rasteriser and the GLFW and OpenGL 3 backends.
IMGUI_SRCS="imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp misc/cpp/imgui_stdlib.cpp
  misc/freetype/imgui_freetype.cpp backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp"

# imgui_configure SRC: the settings go into the source's own imconfig.h, so
# the library and every file that includes its headers agree on them: 32-bit
# characters (emoji lie beyond U+FFFF) and FreeType as the atlas builder (it
# renders colour glyphs). The fonts tell the program which characters they
# lacked while drawing (the patch); the pkg-config file asks for FreeType.
imgui_configure() {
  local src=$1
  patch -d "$src" -p1 --quiet <"$ROOT/scripts/imgui/missing-glyph-handler.patch"
  cat >>"$src/imconfig.h" <<'CONFIG'

// Snakkonet's build (scripts/imgui/recipe.sh).
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
CONFIG
  sed -i 's/^Requires: stb$/Requires: stb freetype2/' "$src/imgui.pc.in"
  grep -q '^Requires: stb freetype2$' "$src/imgui.pc.in" || die "imgui.pc.in has no Requires line to extend"
}

# The files every recipe hashes into its cache key besides its own function.
IMGUI_RECIPE_FILES=("$ROOT/scripts/imgui/recipe.sh" "$ROOT/scripts/imgui/missing-glyph-handler.patch")
