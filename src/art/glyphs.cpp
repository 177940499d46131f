/*
 * Turns single characters into straight-alpha RGBA bitmaps through FreeType, with the offsets and
 * advance that set them in a line of text. A caller adds faces first and passes the index it gets
 * back to the later calls. Both glyph methods set the face's size, load and render into its glyph
 * slot, then send the bitmap through premultiplied_bgra and straight_rgba; colour_glyph may resize
 * it between the two. Size and slot belong to the face, which the const methods still change, so
 * calls on one face must not overlap.
 */
#include "art/glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace snakko::art {
namespace {

// 26.6 fixed point rounded up to whole pixels, as imgui_freetype does.
float ceil_26_6(FT_Pos value) { return static_cast<float>((value + 63) / 64); }

// The rendered bitmap as premultiplied BGRA, FreeType's colour layout.
std::vector<std::uint8_t> premultiplied_bgra(const FT_Bitmap& bitmap) {
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    // FreeType may pad its rows, so the source advances by the pitch while the output is packed at
    // width * 4 bytes.
    const int pitch = std::abs(bitmap.pitch);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * pitch;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x, dst += 4) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
                std::copy_n(row + x * 4, 4, dst);
            } else {
                // One-bit rows hold eight pixels per byte, the leftmost in the top bit: x = 10
                // reads byte 1 shifted right by 5.
                const std::uint8_t a = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                           ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0)
                                           : row[x];
                // Coverage in all four channels is white premultiplied by that alpha;
                // straight_rgba turns it back into full white.
                dst[0] = dst[1] = dst[2] = dst[3] = a;
            }
        }
    }
    return out;
}

// The toolkit blends with straight alpha.
std::vector<std::uint32_t> straight_rgba(const std::vector<std::uint8_t>& bgra) {
    std::vector<std::uint32_t> out(bgra.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = &bgra[i * 4];
        const std::uint32_t a = p[3];
        // Undoes the premultiplication, rounding to nearest: colour 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. Alpha 0 would divide by zero, and the cap keeps a channel from spilling
        // into its neighbour's bits.
        auto channel = [a](std::uint32_t c) -> std::uint32_t {
            return a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        };
        out[i] = channel(p[2]) | channel(p[1]) << 8 | channel(p[0]) << 16 | a << 24;
    }
    return out;
}

}  // namespace

// Owns the library and its faces. The index handed out is a position in `faces`, which only grows,
// so it stays valid as long as the rasteriser does.
struct Rasteriser::State {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;

    // A face that either add_face read: kept when it maps Unicode.
    std::optional<int> keep(FT_Face face) {
        // Lookups are by code point, so a face without a Unicode charmap is of no use; it is
        // released here because nothing else holds it.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(face);
            return std::nullopt;
        }
        faces.push_back(face);
        return static_cast<int>(faces.size()) - 1;
    }
};

Rasteriser::Rasteriser() : state_(std::make_unique<State>()) {
    // A failed start leaves the library null, and both add_face overloads then return nothing.
    if (FT_Init_FreeType(&state_->library) != 0)
        state_->library = nullptr;
}

Rasteriser::~Rasteriser() {
    // Faces go before the library: FT_Done_FreeType destroys those still open, and releasing one
    // after that would touch freed memory.
    for (FT_Face face : state_->faces)
        FT_Done_Face(face);
    if (state_->library)
        FT_Done_FreeType(state_->library);
}

std::optional<int> Rasteriser::add_face(std::span<const std::byte> bytes) {
    FT_Face face = nullptr;
    if (!state_->library ||
        FT_New_Memory_Face(state_->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
        return std::nullopt;
    return state_->keep(face);
}

std::optional<int> Rasteriser::add_face(const std::filesystem::path& file) {
    FT_Face face = nullptr;
    // FreeType takes a path in the system's narrow encoding; on Windows that
    // is not UTF-8, so the fonts folder must be reachable in it.
    if (!state_->library || FT_New_Face(state_->library, file.string().c_str(), 0, &face) != 0)
        return std::nullopt;
    return state_->keep(face);
}

bool Rasteriser::has(int face, char32_t c) const {
    // Index 0 is the face's missing-character glyph. An index that add_face did not return makes
    // `at` throw.
    return FT_Get_Char_Index(state_->faces.at(static_cast<std::size_t>(face)), c) != 0;
}

namespace {

// Drops the fraction before converting to 26.6 fixed point: 15.9 pixels become 15 * 64 = 960. The
// width stays zero, so FreeType applies the vertical scale to both axes.
void request_text_size(FT_Face face, float pixels) {
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(pixels)) * 64;
    FT_Request_Size(face, &request);
}

}  // namespace

TextMetrics Rasteriser::text_metrics(int face_index, float pixels) const {
    FT_Face face = state_->faces.at(static_cast<std::size_t>(face_index));
    request_text_size(face, pixels);
    const FT_Size_Metrics& m = face->size->metrics;
    TextMetrics metrics;
    metrics.ascent = ceil_26_6(m.ascender);
    // y_scale is a 16.16 factor from font units to 1/64 pixel: 32768 with 2048 units per em gives
    // 0.5 * 2048 / 64 = 16 pixels.
    metrics.ppem = static_cast<float>(static_cast<double>(m.y_scale) / 65536.0 * face->units_per_EM / 64.0);
    return metrics;
}

std::optional<GlyphBitmap> Rasteriser::text_glyph(int face_index, char32_t c, float pixels, float ascent) const {
    FT_Face face = state_->faces.at(static_cast<std::size_t>(face_index));
    request_text_size(face, pixels);
    // Embedded bitmaps are skipped so that the outline is rendered. A character the face lacks
    // need not fail here, since FreeType loads glyph 0 for it; `has` is the test for that.
    if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    GlyphBitmap glyph;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.height = static_cast<int>(slot->bitmap.rows);
    glyph.pixels = straight_rgba(premultiplied_bgra(slot->bitmap));
    glyph.x0 = static_cast<float>(slot->bitmap_left);
    // bitmap_top counts up from the baseline and y0 down from the top of the line: ascent 17 and
    // top 12 give 5.
    glyph.y0 = std::round(ascent) - static_cast<float>(slot->bitmap_top);
    glyph.advance = ceil_26_6(slot->advance.x);
    return glyph;
}

std::optional<GlyphBitmap> Rasteriser::colour_glyph(int face_index, char32_t c, float ppem, float ascent) const {
    FT_Face face = state_->faces.at(static_cast<std::size_t>(face_index));
    float factor = 1;
    FT_Int32 flags = FT_LOAD_COLOR;
    // At 72 dpi a point is a pixel, so an outline face renders directly at `ppem` and `factor`
    // stays 1.
    if (FT_IS_SCALABLE(face)) {
        // Layers are drawn at the size they are shown; hinting would move
        // them apart.
        if (FT_Set_Char_Size(face, 0, std::lround(ppem * 64), 72, 72) != 0)
            return std::nullopt;
        flags |= FT_LOAD_NO_HINTING;
    } else {
        if (face->num_fixed_sizes <= 0)
            return std::nullopt;
        // The smallest strike at least as large, else the largest: scaling
        // down keeps the detail that scaling up would have to invent.
        int best = 0;
        // Strike sizes are 26.6 values, hence ppem * 64. With strikes of 20, 32 and 64 pixels, a
        // wish for 24 picks 32 and a wish for 100 picks 64.
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            const FT_Pos size = face->available_sizes[i].y_ppem;
            const FT_Pos chosen = face->available_sizes[best].y_ppem;
            const bool large_enough = size >= ppem * 64;
            const bool chosen_large_enough = chosen >= ppem * 64;
            if ((large_enough && (!chosen_large_enough || size < chosen)) || (!chosen_large_enough && size > chosen))
                best = i;
        }
        if (FT_Select_Size(face, best) != 0)
            return std::nullopt;
        // Shown size over strike size, applied below to bitmap, offsets and advance alike: 24 from
        // a strike of 32 gives 0.75.
        factor = ppem * 64 / static_cast<float>(face->available_sizes[best].y_ppem);
    }
    if (FT_Load_Char(face, c, flags) != 0)
        return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    // A strike arrives as a finished bitmap; outlines and layers still have to be rendered.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return std::nullopt;

    GlyphBitmap glyph;
    // An emoji face can also yield a grey glyph, which is then marked to take the text's colour.
    glyph.colour = slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
    std::vector<std::uint8_t> bgra = premultiplied_bgra(slot->bitmap);
    int width = static_cast<int>(slot->bitmap.width);
    int height = static_cast<int>(slot->bitmap.rows);
    // Empty bitmaps, such as a space's, skip the resize but keep their advance. The minimum of 1
    // stops a thin glyph from rounding away.
    if (factor != 1 && width > 0 && height > 0) {
        const int scaled_width = std::max(1, static_cast<int>(std::lround(static_cast<float>(width) * factor)));
        const int scaled_height = std::max(1, static_cast<int>(std::lround(static_cast<float>(height) * factor)));
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(scaled_width) * static_cast<std::size_t>(scaled_height) * 4);
        // Filtered with premultiplied colours, so transparent pixels give
        // the edges no dark fringe.
        stbir_resize_uint8_generic(bgra.data(), width, height, width * 4, scaled.data(), scaled_width, scaled_height,
                                   scaled_width * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                                   STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
        // The filter may overshoot; a colour cannot exceed its coverage.
        for (std::size_t i = 0; i < scaled.size(); i += 4)
            for (std::size_t k = 0; k < 3; ++k)
                scaled[i + k] = std::min(scaled[i + k], scaled[i + 3]);
        bgra = std::move(scaled);
        width = scaled_width;
        height = scaled_height;
    }
    glyph.width = width;
    glyph.height = height;
    glyph.pixels = straight_rgba(bgra);
    // Offsets are rounded to whole pixels so the bitmap is not blurred when drawn.
    glyph.x0 = std::round(static_cast<float>(slot->bitmap_left) * factor);
    glyph.y0 = std::round(ascent) - std::round(static_cast<float>(slot->bitmap_top) * factor);
    // The advance is 26.6 fixed point: 34 pixels at factor 0.75 make 25.5, rounded to 26.
    glyph.advance = std::round(static_cast<float>(slot->advance.x) / 64 * factor);
    return glyph;
}

}  // namespace snakko::art
