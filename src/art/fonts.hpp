#pragma once
// The three font families of the window, every size baked into the atlas at
// its exact pixel size for the display's scale (scaling a baked font blurs).

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace snakko::art {

enum class Family : std::uint8_t { Proportional, Monospace, Bold };

struct FontSize {
    Family family;
    float points;
};

// Every family and size the window draws text in. Add a line to draw a new one.
inline constexpr FontSize FONT_SIZES[] = {
    {Family::Proportional, 12}, {Family::Proportional, 13}, {Family::Proportional, 14},
    {Family::Proportional, 15}, {Family::Proportional, 16}, {Family::Proportional, 18},
    {Family::Proportional, 20}, {Family::Proportional, 21}, {Family::Proportional, 24},
    {Family::Bold, 10},         {Family::Bold, 12},         {Family::Bold, 13},
    {Family::Bold, 14},         {Family::Bold, 15},         {Family::Bold, 16},
    {Family::Bold, 19},         {Family::Bold, 20},         {Family::Bold, 22},
    {Family::Bold, 23},         {Family::Bold, 24},         {Family::Bold, 29},
    {Family::Monospace, 14},    {Family::Monospace, 15},
};

// The body text style.
inline constexpr FontSize BODY_FONT{Family::Proportional, 15};

// The system's own font files, tried before the built-in fonts; empty when
// absent. Read once; the atlas refers to these bytes while it lives.
struct SystemFonts {
    std::vector<unsigned char> proportional;  // segoeui.ttf
    std::vector<unsigned char> bold;          // segoeuib.ttf
    std::vector<unsigned char> monospace;     // consola.ttf
};

// The files from WINDIR's Fonts folder that can be read; nothing elsewhere.
SystemFonts read_system_fonts();

// Characters every family covers: Latin-1, Latin Extended-A, general
// punctuation, the euro sign and the replacement character, which the toolkit
// draws for every character outside these ranges.
std::span<const ImWchar> glyph_ranges();

class Fonts {
public:
    // The font baked for `points`; a size missing from FONT_SIZES gives the
    // nearest baked size of the family.
    ImFont* get(Family family, float points) const;
    float scale() const noexcept { return scale_; }

private:
    friend Fonts install_fonts(ImFontAtlas& atlas, const SystemFonts& system, float scale);
    struct Entry {
        FontSize size;
        ImFont* font;
    };
    std::vector<Entry> entries_;
    float scale_ = 1;
};

// Replaces the atlas's fonts by every entry of FONT_SIZES at `scale` pixels
// per point and builds it; `system` must outlive the atlas's use of it. The
// body font becomes the atlas's first font, the toolkit's default.
Fonts install_fonts(ImFontAtlas& atlas, const SystemFonts& system, float scale);

}  // namespace snakko::art
