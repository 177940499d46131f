#include "art/fonts.hpp"

#include "art/embedded.hpp"
#include "art/gl.hpp"
#include "art/glyphs.hpp"
#include "base/environment.hpp"

#include <imgui_freetype.h>
#include <unicode/uchar.h>
#if !defined(_WIN32)
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

// Emoji lie beyond U+FFFF, and only FreeType renders colour glyphs; both are
// settings of the library's own build (scripts/imgui/recipe.sh).
static_assert(sizeof(ImWchar) == 4, "Dear ImGui must be built with IMGUI_USE_WCHAR32");
#if !defined(IMGUI_ENABLE_FREETYPE)
#error "Dear ImGui must be built with IMGUI_ENABLE_FREETYPE"
#endif

namespace snakko::art {
namespace {

constexpr ImWchar RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x205E,  // general punctuation: dashes, quotes, bullets, the ellipsis
    0x20AC, 0x20AC,  // euro sign
    0x2122, 0x2122,  // trade mark sign
    0,
};

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// The room kept free for glyphs added between rebuilds, in points: some
// hundred emoji at the sizes of the text, a quarter megabyte at scale 1.
constexpr int ROOM_WIDTH = 510;  // the builder's narrowest texture is 512
constexpr float ROOM_HEIGHT = 128;
// Beyond this a character would stretch every lookup table of its font to
// megabytes (the tag characters of flag sequences lie at U+E0000); such
// characters keep the replacement sign.
constexpr char32_t HIGHEST_ADDED = 0x1FFFF;

// ---- characters the frames asked for ------------------------------------------
// The toolkit reports every character a font lacked while drawing; they wait
// here, once per font, until the program adds them between two frames.

struct Missing {
    std::set<std::pair<const ImFont*, char32_t>> seen;
    std::vector<std::pair<const ImFont*, char32_t>> waiting;
};

std::mutex missing_mutex;

std::map<const ImFontAtlas*, Missing>& missing_by_atlas() {
    static std::map<const ImFontAtlas*, Missing> missing;
    return missing;
}

void on_missing_glyph(const ImFont* font, ImWchar c) {
    std::lock_guard lock(missing_mutex);
    auto& all = missing_by_atlas();
    const auto it = all.find(font->ContainerAtlas);
    if (it == all.end())
        return;
    if (it->second.seen.emplace(font, c).second)
        it->second.waiting.emplace_back(font, c);
}

// Forgets what was reported for the atlas: its fonts are new.
void watch(const ImFontAtlas& atlas) {
    std::lock_guard lock(missing_mutex);
    missing_by_atlas()[&atlas] = Missing{};
    GImFontMissingGlyphHandler = &on_missing_glyph;
}

std::vector<std::pair<const ImFont*, char32_t>> take_missing(const ImFontAtlas& atlas) {
    std::lock_guard lock(missing_mutex);
    return std::exchange(missing_by_atlas()[&atlas].waiting, {});
}

// ---- font files ------------------------------------------------------------------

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

// One font file a family draws its text from.
struct Source {
    std::span<const std::byte> bytes;
    const char* name;
    bool fallback;  // only for characters the family's own files lack
};

// In the order they are tried: the system's file, the built-in one, and for
// bold and monospace text the built-in proportional font, which covers the
// most characters.
std::vector<Source> text_sources(const SystemFonts& system, bool use_system, Family family) {
    std::vector<Source> sources;
    const std::vector<unsigned char>& file = system_file(system, family);
    if (use_system && !file.empty())
        sources.push_back({std::as_bytes(std::span(file)), system_file_name(family), false});
    sources.push_back({builtin(family), builtin_name(family), false});
    if (family != Family::Proportional)
        sources.push_back({builtin(Family::Proportional), builtin_name(Family::Proportional), true});
    return sources;
}

// The faces of every family's sources, and the emoji font's, for one build.
struct Faces {
    Rasteriser rasteriser;
    std::map<Family, std::vector<int>> text;  // parallel to text_sources
    std::optional<int> emoji;

    Faces(const SystemFonts& system, bool use_system, bool with_emoji) {
        for (const Family family : {Family::Proportional, Family::Bold, Family::Monospace}) {
            std::vector<int>& faces = text[family];
            for (const Source& source : text_sources(system, use_system, family))
                faces.push_back(rasteriser.add_face(source.bytes).value_or(-1));
        }
        if (with_emoji && !system.emoji.empty())
            emoji = rasteriser.add_face(system.emoji);
    }

    bool text_has(Family family, char32_t c) const {
        for (const int face : text.at(family))
            if (face >= 0 && rasteriser.has(face, c))
                return true;
        return false;
    }
    bool emoji_has(char32_t c) const { return emoji && rasteriser.has(*emoji, c); }
    // The face whose metrics the family's fonts take: the first one read.
    std::optional<int> first(Family family) const {
        for (const int face : text.at(family))
            if (face >= 0)
                return face;
        return std::nullopt;
    }
};

// Characters of the toolkit's ranges format: pairs, closed by a zero.
std::vector<ImWchar> as_ranges(std::span<const ImWchar> base, const std::vector<char32_t>& extra) {
    std::vector<ImWchar> ranges(base.begin(), base.end());
    for (std::size_t i = 0; i < extra.size();) {
        std::size_t j = i;
        while (j + 1 < extra.size() && extra[j + 1] == extra[j] + 1)
            ++j;
        ranges.push_back(static_cast<ImWchar>(extra[i]));
        ranges.push_back(static_cast<ImWchar>(extra[j]));
        i = j + 1;
    }
    ranges.push_back(0);
    return ranges;
}

void insert_sorted(std::vector<char32_t>& list, char32_t c) {
    list.insert(std::upper_bound(list.begin(), list.end(), c), c);
}

// Drawn from the emoji font even where a text font has the character: what
// Unicode shows as an emoji by default (☕, 😀), and the emoji among the
// symbols and dingbats (❤, ☺, ✌, ♥), which chat users write with the emoji
// variation selector far more often than without. A glyph cannot depend on
// the selector after it, so the likelier look is taken. Other symbols (✓, →,
// ★) keep the text's look and colour.
bool shown_as_emoji(char32_t c) {
    const auto code_point = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code_point, UCHAR_EMOJI_PRESENTATION) ||
           (c >= 0x2600 && c <= 0x27BF && u_hasBinaryProperty(code_point, UCHAR_EMOJI));
}

// Joiners, variation selectors and their kind have no look of their own.
bool drawn_as_nothing(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// A glyph of the program's own, placed by the builder as a custom rectangle:
// one pixel of clear border around it keeps the neighbours out of the
// filtered edge.
struct OwnGlyph {
    ImFont* font;
    char32_t c;
    int rect;
    GlyphBitmap bitmap;
};

void add_own_glyph(ImFontAtlas& atlas, ImFont* font, char32_t c, GlyphBitmap bitmap, std::vector<OwnGlyph>& out) {
    const int rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(c), bitmap.width + 2, bitmap.height + 2,
                                                  bitmap.advance, ImVec2(bitmap.x0 - 1, bitmap.y0 - 1));
    out.push_back({font, c, rect, std::move(bitmap)});
}

// Writes the bitmap into the atlas's pixels, where it still has them, with
// its top left corner at (x, y).
void paint(ImFontAtlas& atlas, const GlyphBitmap& b, int x, int y0) {
    if (!atlas.TexPixelsRGBA32 && !atlas.TexPixelsAlpha8)
        return;
    for (int y = 0; y < b.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(atlas.TexWidth) +
                                static_cast<std::size_t>(x);
        const std::uint32_t* src = b.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width);
        if (atlas.TexPixelsRGBA32) {
            std::copy_n(src, b.width, atlas.TexPixelsRGBA32 + row);
        } else {
            for (int x = 0; x < b.width; ++x)
                atlas.TexPixelsAlpha8[row + static_cast<std::size_t>(x)] =
                    static_cast<unsigned char>(src[x] >> IM_COL32_A_SHIFT);
        }
    }
}

// The lookup table keeps the font's tab glyph, which it makes from the space,
// last in the list (so that it can be built again); a glyph added later goes
// before it.
void add_glyph(ImFont* font, char32_t c, float x0, float y0, float x1, float y1, ImVec2 uv0, ImVec2 uv1, float advance) {
    font->AddGlyph(nullptr, static_cast<ImWchar>(c), x0, y0, x1, y1, uv0.x, uv0.y, uv1.x, uv1.y, advance);
    const int n = font->Glyphs.Size;
    if (n >= 2 && font->Glyphs[n - 2].Codepoint == '\t')
        std::swap(font->Glyphs[n - 2], font->Glyphs[n - 1]);
}

}  // namespace

void patch_font_texture(ImTextureID texture, const std::vector<GlyphPatch>& patches) {
    if (patches.empty())
        return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (const GlyphPatch& patch : patches)
        glTexSubImage2D(GL_TEXTURE_2D, 0, patch.x, patch.y, patch.width, patch.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        patch.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

SystemFonts read_system_fonts() {
    SystemFonts fonts;
    if (const auto folder = system_font_folder()) {
        fonts.proportional = read_font_file(*folder / system_file_name(Family::Proportional));
        fonts.bold = read_font_file(*folder / system_file_name(Family::Bold));
        fonts.monospace = read_font_file(*folder / system_file_name(Family::Monospace));
    }
    fonts.emoji = find_emoji_font();
    return fonts;
}

std::filesystem::path find_emoji_font() {
    if (const auto folder = system_font_folder()) {
        std::error_code error;
        const std::filesystem::path file = *folder / "seguiemj.ttf";
        if (std::filesystem::is_regular_file(file, error))
            return file;
    }
#if defined(_WIN32)
    return {};
#else
    // A configuration of its own, dropped afterwards: nothing else in the
    // program asks fontconfig anything.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    std::filesystem::path found;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("emoji:color=true"))) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            // The best match is any font at all when none has colour.
            FcBool colour = FcFalse;
            FcChar8* file = nullptr;
            if (FcPatternGetBool(match, FC_COLOR, 0, &colour) == FcResultMatch && colour &&
                FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
                found = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
#endif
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

bool Fonts::build(ImFontAtlas& atlas) {
    atlas.Clear();
    // The texture as high as the glyphs need, not the next power of two.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    watch(atlas);
    ranges_.clear();
    colour_ = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.emoji.empty(); });
    Faces faces(*system_, use_system_text_, colour_);
    // Every range list first: the atlas keeps pointers into them.
    for (const Entry& e : entries_)
        for (const Source& source : text_sources(*system_, use_system_text_, e.size.family))
            ranges_.push_back(source.fallback ? as_ranges({}, e.text) : as_ranges(glyph_ranges(), e.text));

    std::vector<OwnGlyph> own;
    std::size_t next_ranges = 0;
    for (Entry& e : entries_) {
        const float pixels = e.size.points * scale_;
        const std::vector<Source> sources = text_sources(*system_, use_system_text_, e.size.family);
        e.font = nullptr;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const std::vector<ImWchar>& ranges = ranges_[next_ranges++];
            // A fallback with nothing to give costs a face at every build.
            if (sources[i].fallback && ranges.size() == 1)
                continue;
            ImFontConfig config;
            // Not a copy per size: the bytes stay with the executable or
            // SystemFonts (the flag is turned back below, so that the atlas
            // never frees them).
            config.FontData = const_cast<std::byte*>(sources[i].bytes.data());
            config.FontDataSize = static_cast<int>(sources[i].bytes.size());
            config.FontDataOwnedByAtlas = true;
            config.GlyphRanges = ranges.data();
            config.SizePixels = pixels;
            config.MergeMode = e.font != nullptr;
            // Any source asking for colour makes the builder's pixels RGBA,
            // which the emoji need.
            if (colour_ && &e == &entries_.front() && i == 0)
                config.FontBuilderFlags |= ImGuiFreeTypeBuilderFlags_LoadColor;
            std::snprintf(config.Name, sizeof config.Name, "%s, %g", sources[i].name,
                          static_cast<double>(e.size.points));
            ImFont* font = atlas.AddFont(&config);
            atlas.ConfigData.back().FontDataOwnedByAtlas = false;
            if (!e.font)
                e.font = font;
        }

        const std::optional<int> first = faces.first(e.size.family);
        if (!first)
            continue;
        const TextMetrics metrics = faces.rasteriser.text_metrics(*first, pixels);
        for (const int face : faces.text.at(e.size.family)) {
            if (face < 0 || !faces.rasteriser.has(face, REPLACEMENT_CHARACTER))
                continue;
            if (auto glyph = faces.rasteriser.text_glyph(face, REPLACEMENT_CHARACTER, pixels, metrics.ascent))
                add_own_glyph(atlas, e.font, REPLACEMENT_SLOT, std::move(*glyph), own);
            break;
        }
        for (const char32_t c : e.emoji)
            if (faces.emoji)
                if (auto glyph = faces.rasteriser.colour_glyph(*faces.emoji, c, metrics.ppem, metrics.ascent))
                    add_own_glyph(atlas, e.font, c, std::move(*glyph), own);
    }
    room_ = Room{};
    room_.rect = atlas.AddCustomRectRegular(ROOM_WIDTH, static_cast<int>(std::lround(ROOM_HEIGHT * scale_)));
    patches_.clear();
    if (!atlas.Build())
        return false;

    for (const OwnGlyph& glyph : own) {
        if (glyph.bitmap.colour && !atlas.TexPixelsRGBA32)
            continue;
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
        paint(atlas, glyph.bitmap, rect->X + 1, rect->Y + 1);
        if (glyph.bitmap.colour)
            if (auto* g = const_cast<ImFontGlyph*>(glyph.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph.c))))
                g->Colored = 1;
    }
    const ImVec2 white = atlas.TexUvWhitePixel;
    for (Entry& e : entries_) {
        for (const char32_t c : e.blank)
            add_glyph(e.font, c, 0, 0, 0, 0, white, white, 0);
        e.font->FallbackChar = REPLACEMENT_SLOT;
        e.font->BuildLookupTable();
    }
    return true;
}

bool Fonts::place(ImFontAtlas& atlas, ImFont* font, char32_t c, const GlyphBitmap& bitmap) {
    const ImFontAtlasCustomRect* room = atlas.GetCustomRectByIndex(room_.rect);
    // A clear pixel all round, as for the glyphs placed by the builder.
    const int width = bitmap.width + 2;
    const int height = bitmap.height + 2;
    if (room_.x + width > room->Width) {
        room_.x = 0;
        room_.y += room_.row_height;
        room_.row_height = 0;
    }
    if (width > room->Width || room_.y + height > room->Height)
        return false;
    const int x = room->X + room_.x;
    const int y = room->Y + room_.y;
    room_.x += width;
    room_.row_height = std::max(room_.row_height, height);

    const ImVec2 uv0(static_cast<float>(x) * atlas.TexUvScale.x, static_cast<float>(y) * atlas.TexUvScale.y);
    const ImVec2 uv1(static_cast<float>(x + width) * atlas.TexUvScale.x,
                     static_cast<float>(y + height) * atlas.TexUvScale.y);
    add_glyph(font, c, bitmap.x0 - 1, bitmap.y0 - 1, bitmap.x0 - 1 + static_cast<float>(width),
              bitmap.y0 - 1 + static_cast<float>(height), uv0, uv1, bitmap.advance);
    for (ImFontGlyph& glyph : font->Glyphs)
        if (glyph.Codepoint == c)
            glyph.Colored = bitmap.colour ? 1 : 0;
    paint(atlas, bitmap, x + 1, y + 1);
    if (bitmap.width > 0 && bitmap.height > 0)
        patches_.push_back({x + 1, y + 1, bitmap.width, bitmap.height, bitmap.pixels});
    return true;
}

AtlasChange Fonts::add_missing_glyphs(ImFontAtlas& atlas) {
    const auto missing = take_missing(atlas);
    if (missing.empty())
        return AtlasChange::None;
    std::optional<Faces> faces;
    bool full = false;  // the room is full, or colour comes to an atlas without
    std::vector<Entry*> changed;
    for (const auto& [font, c] : missing) {
        const auto entry = std::find_if(entries_.begin(), entries_.end(), [font = font](const Entry& e) {
            return e.font == font;
        });
        if (entry == entries_.end() || std::binary_search(entry->asked.begin(), entry->asked.end(), c))
            continue;
        insert_sorted(entry->asked, c);
        // The replacement sign is the fallback itself; control characters
        // have no glyph anywhere.
        if (c < 0x20 || c == REPLACEMENT_CHARACTER || c > HIGHEST_ADDED)
            continue;
        if (drawn_as_nothing(c)) {
            insert_sorted(entry->blank, c);
            const ImVec2 white = atlas.TexUvWhitePixel;
            add_glyph(entry->font, c, 0, 0, 0, 0, white, white, 0);
            changed.push_back(&*entry);
            continue;
        }
        if (!faces)
            faces.emplace(*system_, use_system_text_, true);
        const bool text = faces->text_has(entry->size.family, c);
        const bool emoji = faces->emoji_has(c);
        const bool as_emoji = emoji && (shown_as_emoji(c) || !text);
        if (!as_emoji && !text)
            continue;
        insert_sorted(as_emoji ? entry->emoji : entry->text, c);
        changed.push_back(&*entry);
        if (full || (as_emoji && !colour_)) {
            full = true;
            continue;
        }
        // Drawn as the next build would draw it.
        const float pixels = entry->size.points * scale_;
        const std::optional<int> first = faces->first(entry->size.family);
        if (!first)
            continue;
        const TextMetrics metrics = faces->rasteriser.text_metrics(*first, pixels);
        std::optional<GlyphBitmap> glyph;
        if (as_emoji) {
            glyph = faces->rasteriser.colour_glyph(*faces->emoji, c, metrics.ppem, metrics.ascent);
        } else {
            for (const int face : faces->text.at(entry->size.family))
                if (face >= 0 && faces->rasteriser.has(face, c)) {
                    glyph = faces->rasteriser.text_glyph(face, c, pixels, metrics.ascent);
                    break;
                }
        }
        if (glyph && !place(atlas, entry->font, c, *glyph))
            full = true;
    }
    if (changed.empty())
        return AtlasChange::None;
    if (full) {
        rebuild(atlas);
        return AtlasChange::Rebuilt;
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (Entry* e : changed)
        e->font->BuildLookupTable();
    return AtlasChange::Patched;
}

void Fonts::rebuild(ImFontAtlas& atlas) {
    // A system file the rasteriser cannot read must not cost the built-in
    // fonts: build again without the system's.
    if (!build(atlas)) {
        use_system_text_ = false;
        build(atlas);
    }
}

void Fonts::change_scale(ImFontAtlas& atlas, float scale) {
    scale_ = scale;
    rebuild(atlas);
}

Fonts install_fonts(ImFontAtlas& atlas, SystemFonts system, float scale) {
    Fonts fonts;
    fonts.system_ = std::make_unique<const SystemFonts>(std::move(system));
    fonts.scale_ = scale;
    // The first font is the toolkit's default: the body style.
    fonts.entries_.push_back({BODY_FONT, nullptr, {}, {}, {}, {}});
    for (const FontSize& size : FONT_SIZES)
        if (size.family != BODY_FONT.family || size.points != BODY_FONT.points)
            fonts.entries_.push_back({size, nullptr, {}, {}, {}, {}});
    fonts.rebuild(atlas);
    return fonts;
}

}  // namespace snakko::art
