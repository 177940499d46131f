#pragma once
// The glyphs the program rasterises itself with FreeType and gives the atlas
// as custom rectangles: colour emoji, whose bitmap strikes (Noto's) come at
// one size only and must be scaled to the text's, and the replacement sign,
// kept under a low code point so that the fonts' lookup tables, which are as
// long as their highest code point, stay short.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace snakko::art {

// Pixels for the atlas: IM_COL32 order (red in the low byte), straight alpha,
// rows top to bottom, with the pen offsets of the toolkit's glyphs.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    float x0 = 0;  // from the pen position
    float y0 = 0;  // from the top of the line
    float advance = 0;
    bool colour = false;  // drawn as it is, not in the text's colour
};

// A text size as the atlas builder sets it: the face's ascender to descender
// spans `pixels` (whole pixels, as it truncates them).
struct TextMetrics {
    float ascent = 0;  // rounded up, as the builder's
    float ppem = 0;    // the em square's size in pixels at that height
};

// One FreeType library and the faces read for one build of the atlas.
class Rasteriser {
public:
    Rasteriser();
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // A face from bytes that outlive the rasteriser, or from a file, which
    // FreeType maps rather than reads. Nothing when FreeType cannot read it.
    std::optional<int> add_face(std::span<const std::byte> bytes);
    std::optional<int> add_face(const std::filesystem::path& file);

    bool has(int face, char32_t c) const;
    TextMetrics text_metrics(int face, float pixels) const;

    // The glyph of `c` at the text size `pixels`, hinted as the atlas's text
    // glyphs are (grey).
    std::optional<GlyphBitmap> text_glyph(int face, char32_t c, float pixels, float ascent) const;
    // The glyph of `c` with its em square `ppem` pixels, in colour where the
    // face has colour: layers (COLR) rendered at that size, a bitmap strike
    // scaled down (or up) to it.
    std::optional<GlyphBitmap> colour_glyph(int face, char32_t c, float ppem, float ascent) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace snakko::art
