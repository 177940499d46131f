#pragma once
// The three font families of the window, every size baked into the atlas at
// its exact pixel size for the display's scale (scaling a baked font blurs).

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>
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
// absent. Read once; the fonts keep them while the atlas refers to them.
struct SystemFonts {
    std::vector<unsigned char> proportional;  // segoeui.ttf
    std::vector<unsigned char> bold;          // segoeuib.ttf
    std::vector<unsigned char> monospace;     // consola.ttf
    // The colour emoji font, read from its file whenever glyphs are added
    // (FreeType maps it): seguiemj.ttf on Windows, the one fontconfig names
    // elsewhere. Empty when the system has none.
    std::filesystem::path emoji;
};

// The files from WINDIR's Fonts folder that can be read, and the system's
// colour emoji font.
SystemFonts read_system_fonts();

// The system's colour emoji font: WINDIR\Fonts\seguiemj.ttf on Windows,
// fontconfig's colour match for "emoji" elsewhere; empty when there is none.
std::filesystem::path find_emoji_font();

// Characters every family has from the start: Latin-1, Latin Extended-A,
// general punctuation, the euro and trade mark signs. Others are added as
// frames ask for them (Fonts::add_missing_glyphs).
std::span<const ImWchar> glyph_ranges();

// The code point under which every font keeps the replacement sign (U+FFFD),
// its fallback glyph: ASCII's own substitute character, so that no font's
// lookup table has to reach U+FFFD.
inline constexpr ImWchar REPLACEMENT_SLOT = 0x1A;

struct GlyphBitmap;

// What adding the missing characters did to the atlas.
enum class AtlasChange {
    None,
    // New glyphs in the room the atlas keeps for them: their pixels are to
    // be copied into the texture (Fonts::take_patches), nothing moved.
    Patched,
    // Built again: every glyph may have moved; the texture must be made anew.
    Rebuilt,
};

// Pixels for one rectangle of the atlas's texture (RGBA, IM_COL32 order).
struct GlyphPatch {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class Fonts {
public:
    Fonts() = default;
    Fonts(Fonts&&) noexcept = default;
    Fonts& operator=(Fonts&&) noexcept = default;
    // The atlas refers to the glyph ranges held here.
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The font baked for `points`; a size missing from FONT_SIZES gives the
    // nearest baked size of the family.
    ImFont* get(Family family, float points) const;
    float scale() const noexcept { return scale_; }

    // Adds the characters that frames since the last call asked a font of
    // `atlas` for, and that font lacked, where some font file has them: a
    // text font of the family, or the emoji font (first for characters shown
    // as emoji by default). Each character is looked for once per font. New
    // glyphs go into the room the atlas keeps free for them; only when that
    // is full, or the first colour glyph arrives in an atlas without colour,
    // is the atlas built again. Between frames only.
    AtlasChange add_missing_glyphs(ImFontAtlas& atlas);
    // The pixels of the glyphs added in that room since the last call.
    std::vector<GlyphPatch> take_patches() { return std::exchange(patches_, {}); }

    // Bakes every size again at another scale, with the characters added
    // so far.
    void change_scale(ImFontAtlas& atlas, float scale);

    // Whether the atlas holds colour glyphs (its pixels are RGBA, not alpha).
    bool has_colour() const noexcept { return colour_; }

private:
    friend Fonts install_fonts(ImFontAtlas& atlas, SystemFonts system, float scale);
    struct Entry {
        FontSize size;
        ImFont* font = nullptr;
        std::vector<char32_t> text;   // added from the text fonts
        std::vector<char32_t> emoji;  // added from the emoji font
        std::vector<char32_t> blank;  // drawn as nothing: joiners, variation selectors
        std::vector<char32_t> asked;  // every character looked for, sorted
    };
    bool build(ImFontAtlas& atlas);
    void rebuild(ImFontAtlas& atlas);
    // Places a glyph in the free room; false when it does not fit.
    bool place(ImFontAtlas& atlas, ImFont* font, char32_t c, const GlyphBitmap& bitmap);

    // The free room: a rectangle the atlas reserved, filled in rows.
    struct Room {
        int rect = -1;
        int x = 0;
        int y = 0;
        int row_height = 0;
    };
    Room room_;
    std::vector<GlyphPatch> patches_;

    std::vector<Entry> entries_;
    // Glyph ranges of the atlas's font sources, which it reads when it builds.
    std::vector<std::vector<ImWchar>> ranges_;
    std::unique_ptr<const SystemFonts> system_;
    bool use_system_text_ = true;
    bool colour_ = false;
    float scale_ = 1;
};

// Copies the patches into the font texture of the current OpenGL context.
void patch_font_texture(ImTextureID texture, const std::vector<GlyphPatch>& patches);

// Replaces the atlas's fonts by every entry of FONT_SIZES at `scale` pixels
// per point and builds it. The fonts returned must outlive the atlas's use
// of them. The body font becomes the atlas's first font, the toolkit's
// default.
Fonts install_fonts(ImFontAtlas& atlas, SystemFonts system, float scale);

}  // namespace snakko::art
