#include "art/fonts.hpp"

#include "art/embedded.hpp"
#include "base/environment.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace snakko::art {
namespace {

constexpr ImWchar RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x205E,  // general punctuation: dashes, quotes, bullets, the ellipsis
    0x20AC, 0x20AC,  // euro sign
    0x2122, 0x2122,  // trade mark sign
    0xFFFD, 0xFFFD,  // replacement character, drawn for everything else
    0,
};

// The rasteriser refuses to start on anything else, so a stray file of that
// name is skipped like a missing one.
bool looks_like_font(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 12)
        return false;
    const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
    return tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "OTTO" || tag == "typ1" ||
           tag == "ttcf";
}

std::vector<unsigned char> read_font_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !looks_like_font(bytes))
        return {};
    return bytes;
}

// Windows keeps its fonts in WINDIR\Fonts; elsewhere there is no such folder.
std::optional<std::filesystem::path> system_font_folder() {
    const auto windir = env_path("WINDIR");
    if (!windir)
        return std::nullopt;
    return *windir / "Fonts";
}

std::span<const std::byte> builtin(Family family) {
    switch (family) {
    case Family::Proportional:
        return embedded::sans();
    case Family::Bold:
        return embedded::sans_bold();
    case Family::Monospace:
        return embedded::mono();
    }
    return embedded::sans();
}

const std::vector<unsigned char>& system_file(const SystemFonts& system, Family family) {
    switch (family) {
    case Family::Proportional:
        return system.proportional;
    case Family::Bold:
        return system.bold;
    case Family::Monospace:
        return system.monospace;
    }
    return system.proportional;
}

const char* system_file_name(Family family) {
    switch (family) {
    case Family::Proportional:
        return "segoeui.ttf";
    case Family::Bold:
        return "segoeuib.ttf";
    case Family::Monospace:
        return "consola.ttf";
    }
    return "";
}

const char* builtin_name(Family family) {
    switch (family) {
    case Family::Proportional:
        return "DejaVuSans.ttf";
    case Family::Bold:
        return "DejaVuSans-Bold.ttf";
    case Family::Monospace:
        return "DejaVuSansMono.ttf";
    }
    return "";
}

ImFont* add_size(ImFontAtlas& atlas, const SystemFonts& system, FontSize size, float scale) {
    ImFontConfig config;
    // The bytes stay with their owner: the executable or SystemFonts.
    config.FontDataOwnedByAtlas = false;
    config.GlyphRanges = RANGES;
    // Sharp enough at twice the pixels without the wider atlas.
    config.OversampleH = scale >= 2 ? 1 : 2;
    config.OversampleV = 1;
    const float pixels = size.points * scale;

    ImFont* font = nullptr;
    const std::vector<unsigned char>& file = system_file(system, size.family);
    if (!file.empty()) {
        std::snprintf(config.Name, sizeof config.Name, "%s, %g", system_file_name(size.family),
                      static_cast<double>(size.points));
        font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()),
                                          pixels, &config);
        // Characters the system font lacks come from the built-in one.
        config.MergeMode = true;
    }
    const std::span<const std::byte> fallback = builtin(size.family);
    std::snprintf(config.Name, sizeof config.Name, "%s, %g", builtin_name(size.family),
                  static_cast<double>(size.points));
    ImFont* merged = atlas.AddFontFromMemoryTTF(const_cast<std::byte*>(fallback.data()),
                                                static_cast<int>(fallback.size()), pixels, &config);
    return font ? font : merged;
}

bool build(ImFontAtlas& atlas, const SystemFonts& system, float scale, std::vector<std::pair<FontSize, ImFont*>>& out) {
    atlas.Clear();
    out.clear();
    // The first font is the toolkit's default: the body style.
    out.emplace_back(BODY_FONT, add_size(atlas, system, BODY_FONT, scale));
    for (const FontSize& size : FONT_SIZES)
        if (size.family != BODY_FONT.family || size.points != BODY_FONT.points)
            out.emplace_back(size, add_size(atlas, system, size, scale));
    return atlas.Build();
}

}  // namespace

SystemFonts read_system_fonts() {
    SystemFonts fonts;
    const auto folder = system_font_folder();
    if (!folder)
        return fonts;
    fonts.proportional = read_font_file(*folder / system_file_name(Family::Proportional));
    fonts.bold = read_font_file(*folder / system_file_name(Family::Bold));
    fonts.monospace = read_font_file(*folder / system_file_name(Family::Monospace));
    return fonts;
}

std::span<const ImWchar> glyph_ranges() { return {RANGES, std::size(RANGES) - 1}; }

ImFont* Fonts::get(Family family, float points) const {
    ImFont* best = nullptr;
    float distance = std::numeric_limits<float>::max();
    for (const Entry& e : entries_) {
        if (e.size.family != family)
            continue;
        const float d = std::fabs(e.size.points - points);
        if (d < distance) {
            distance = d;
            best = e.font;
        }
    }
    IM_ASSERT(distance == 0 && "font size missing from FONT_SIZES");
    return best;
}

Fonts install_fonts(ImFontAtlas& atlas, const SystemFonts& system, float scale) {
    std::vector<std::pair<FontSize, ImFont*>> built;
    // A system file the rasteriser cannot read must not cost the built-in
    // fonts: build again without the system's.
    if (!build(atlas, system, scale, built))
        build(atlas, SystemFonts{}, scale, built);
    Fonts fonts;
    fonts.scale_ = scale;
    for (const auto& [size, font] : built)
        fonts.entries_.push_back({size, font});
    return fonts;
}

}  // namespace snakko::art
