// The fonts: every family and size baked at its exact pixel size, the
// characters the window shows from the start, the characters a frame asks
// for added before the next (colour emoji among them), a visible replacement
// for the rest, and the system's font files tried first.

#include "art/fonts.hpp"

#include <gtest/gtest.h>

#include "common/scratch.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace snakko;

namespace {

ImWchar decode(const char* utf8) {
    unsigned int c = 0;
    ImTextCharFromUtf8(&c, utf8, nullptr);
    return static_cast<ImWchar>(c);
}

TEST(Fonts, EverySizeIsBakedAtItsExactPixelSize) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImFontAtlas atlas;
        const art::Fonts fonts = art::install_fonts(atlas, {}, scale);
        ASSERT_TRUE(atlas.IsBuilt());
        EXPECT_EQ(fonts.scale(), scale);
        for (const art::FontSize& size : art::FONT_SIZES) {
            SCOPED_TRACE(size.points);
            const ImFont* font = fonts.get(size.family, size.points);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->FontSize, size.points * scale);
        }
        // The body style is the atlas's first font, the toolkit's default.
        EXPECT_EQ(atlas.Fonts[0], fonts.get(art::BODY_FONT.family, art::BODY_FONT.points));
        // Three families, three different faces.
        EXPECT_NE(fonts.get(art::Family::Bold, 14)->ConfigData->FontData,
                  fonts.get(art::Family::Proportional, 14)->ConfigData->FontData);
        EXPECT_NE(fonts.get(art::Family::Monospace, 14)->ConfigData->FontData,
                  fonts.get(art::Family::Proportional, 14)->ConfigData->FontData);
    }
}

TEST(Fonts, AChangeOfScaleRebakesTheSameAtlas) {
    // What the window does when it moves to a monitor with another scale.
    ImFontAtlas atlas;
    art::install_fonts(atlas, {}, 1.0f);
    const art::Fonts fonts = art::install_fonts(atlas, {}, 2.0f);
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(std::size(art::FONT_SIZES)));
    EXPECT_EQ(fonts.get(art::Family::Bold, 29)->FontSize, 58);
    EXPECT_EQ(atlas.Fonts[0], fonts.get(art::BODY_FONT.family, art::BODY_FONT.points));
}

TEST(Fonts, TheWindowsCharactersAreThereAndOthersShowAReplacement) {
    ImFontAtlas atlas;
    const art::Fonts fonts = art::install_fonts(atlas, {}, 1.0f);
    const char* shown[] = {"…", "–", "·", "×", "æ", "ø", "å", "Æ", "Ø", "Å", "ł", "€", "“", "B", "#", "~"};
    for (const art::FontSize& size : art::FONT_SIZES) {
        const ImFont* font = fonts.get(size.family, size.points);
        for (const char* c : shown) {
            SCOPED_TRACE(c);
            EXPECT_NE(font->FindGlyphNoFallback(decode(c)), nullptr);
        }
        // A character not yet added is drawn as the replacement sign, which
        // has ink (it is not a space).
        const ImFontGlyph* other = font->FindGlyph(decode("☺"));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Codepoint, art::REPLACEMENT_SLOT);
        EXPECT_TRUE(other->Visible);
        EXPECT_GT(other->AdvanceX, 0);
        EXPECT_EQ(font->EllipsisChar, 0x2026);
        // A lookup table is as long as the font's highest character: the
        // replacement sign in its slot keeps it short of U+FFFD.
        EXPECT_LT(font->IndexLookup.Size, 0x2200);
    }
}

TEST(Fonts, SystemFontsComeFirstAndTheBuiltInOnesFillIn) {
    ::test::TempDir scratch("snakko-windir");
    // Beyond ASCII, which on Windows reaches the files only as wide characters.
    const std::filesystem::path windir = scratch.path / ::test::path_from_utf8("Søren");
    std::filesystem::create_directories(windir / "Fonts");
    std::filesystem::copy_file(SNAKKO_TEST_SERIF_FONT, windir / "Fonts" / "segoeui.ttf");
    std::filesystem::copy_file(SNAKKO_TEST_SANS_FONT, windir / "Fonts" / "seguiemj.ttf");
    // Not a font at all: skipped like a missing file.
    std::ofstream(windir / "Fonts" / "consola.ttf") << "not a font";
    ::test::ScopedEnv env("WINDIR", ::test::utf8(windir));

    const art::SystemFonts system = art::read_system_fonts();
    EXPECT_FALSE(system.proportional.empty());
    EXPECT_TRUE(system.bold.empty());
    EXPECT_TRUE(system.monospace.empty());
    EXPECT_EQ(system.emoji, windir / "Fonts" / "seguiemj.ttf");

    ImFontAtlas atlas;
    const art::Fonts fonts = art::install_fonts(atlas, system, 1.0f);
    const ImFont* body = fonts.get(art::Family::Proportional, 15);
    ASSERT_EQ(body->ConfigDataCount, 2);
    EXPECT_EQ(std::string(body->ConfigData[0].Name).rfind("segoeui.ttf", 0), 0u);
    EXPECT_EQ(std::string(body->ConfigData[1].Name).rfind("DejaVuSans.ttf", 0), 0u);
    EXPECT_EQ(fonts.get(art::Family::Bold, 15)->ConfigDataCount, 1);
    EXPECT_EQ(std::string(fonts.get(art::Family::Monospace, 15)->ConfigData[0].Name).rfind("DejaVuSansMono", 0), 0u);
}

TEST(Fonts, WithoutWindirThereAreNoSystemTextFonts) {
    ::test::ScopedEnv env("WINDIR", std::nullopt);
    const art::SystemFonts system = art::read_system_fonts();
    EXPECT_TRUE(system.proportional.empty());
    EXPECT_TRUE(system.bold.empty());
    EXPECT_TRUE(system.monospace.empty());
    // The emoji font comes from fontconfig then, where there is one.
    EXPECT_EQ(system.emoji, art::find_emoji_font());
}

// ---- characters added as frames ask for them -------------------------------------

std::string utf8(char32_t c) {
    char out[5] = {};
    ImTextCharToUtf8(out, c);
    return out;
}

// A toolkit context over the atlas, drawing one text a frame as the window's
// frames do: the fonts learn what they lacked from the drawing itself.
class Drawing {
public:
    explicit Drawing(ImFontAtlas& atlas) : context_(ImGui::CreateContext(&atlas)) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1000, 200);
        io.DeltaTime = 1.0f / 60;
    }
    ~Drawing() { ImGui::DestroyContext(context_); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // The vertices of one frame that drew `text` in `font`.
    std::vector<ImDrawVert> draw(const ImFont* font, const std::string& text, ImU32 colour = IM_COL32(255, 144, 157, 255)) {
        ImGui::NewFrame();
        ImGui::GetForegroundDrawList()->AddText(font, font->FontSize, ImVec2(10, 10), colour, text.c_str());
        ImGui::Render();
        std::vector<ImDrawVert> vertices;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                vertices.push_back(v);
        return vertices;
    }

private:
    ImGuiContext* context_;
};

// The vertex drawn at the glyph's top left corner of the texture, if any.
const ImDrawVert* corner_of(const std::vector<ImDrawVert>& vertices, const ImFontGlyph& glyph) {
    for (const ImDrawVert& v : vertices)
        if (v.uv.x == glyph.U0 && v.uv.y == glyph.V0)
            return &v;
    return nullptr;
}

// Whether any of the glyph's pixels in the atlas (RGBA) has a hue, which the
// white of text glyphs, tinted by the text's colour, cannot give.
bool has_hue(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(atlas.TexWidth));
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(atlas.TexHeight));
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(atlas.TexWidth));
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(atlas.TexHeight));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned int p = atlas.TexPixelsRGBA32[y * atlas.TexWidth + x];
            const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
            if (a > 64 && std::max({r, g, b}) - std::min({r, g, b}) > 32)
                return true;
        }
    return false;
}

// The system's colour emoji font, else Debian's on the building machine (so
// that the Windows build reads Noto's PNG glyphs under Wine too), else none.
std::filesystem::path emoji_font() {
    std::filesystem::path font = art::find_emoji_font();
    std::error_code error;
    if (font.empty() && std::filesystem::is_regular_file(SNAKKO_TEST_EMOJI_FONT, error))
        font = SNAKKO_TEST_EMOJI_FONT;
    return font;
}

art::SystemFonts with_emoji(std::filesystem::path emoji) {
    art::SystemFonts system;
    system.emoji = std::move(emoji);
    return system;
}

TEST(AddedCharacters, EachGetsTheGlyphOfTheFirstFontThatHasIt) {
    // Without an emoji font, as on a system that has none.
    enum class Look { Text, Nothing, Replacement };
    struct Case {
        char32_t c;
        Look look;
    };
    const Case cases[] = {
        {0x03B1, Look::Text},          // α, from the text font
        {0x2192, Look::Text},          // →
        {0x2605, Look::Text},          // ★
        {0x2615, Look::Text},          // ☕: the text font's own, in the text's colour
        {0xFE0F, Look::Nothing},       // the emoji variation selector
        {0x200D, Look::Nothing},       // the zero-width joiner of emoji sequences
        {0x1F600, Look::Text},         // 😀: DejaVu Sans has the emoticons, without colour
        {0x1F9C1, Look::Replacement},  // 🧁, which no font here has
        {0x10FFFD, Look::Replacement}, // private use
        {0x0378, Look::Replacement},   // unassigned
    };
    ImFontAtlas atlas;
    art::Fonts fonts = art::install_fonts(atlas, {}, 1.0f);
    Drawing drawing(atlas);
    std::string text;
    for (const Case& c : cases)
        text += utf8(c.c);
    drawing.draw(fonts.get(art::Family::Proportional, 16), text);
    ASSERT_NE(fonts.add_missing_glyphs(atlas), art::AtlasChange::None);
    EXPECT_FALSE(fonts.has_colour());

    const ImFont* font = fonts.get(art::Family::Proportional, 16);
    const std::vector<ImDrawVert> drawn = drawing.draw(font, text);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c.c));
        ASSERT_NE(glyph, nullptr);
        switch (c.look) {
        case Look::Text:
            EXPECT_EQ(glyph->Codepoint, c.c);
            EXPECT_TRUE(glyph->Visible);
            EXPECT_FALSE(glyph->Colored);
            EXPECT_NE(corner_of(drawn, *glyph), nullptr);
            break;
        case Look::Nothing:
            EXPECT_EQ(glyph->Codepoint, c.c);
            EXPECT_FALSE(glyph->Visible);
            EXPECT_EQ(glyph->AdvanceX, 0);
            break;
        case Look::Replacement:
            EXPECT_EQ(glyph->Codepoint, art::REPLACEMENT_SLOT);
            EXPECT_TRUE(glyph->Visible);
            EXPECT_NE(corner_of(drawn, *glyph), nullptr);
            break;
        }
    }
    // What no font has is looked for once: drawing it again builds nothing.
    drawing.draw(font, text);
    EXPECT_EQ(fonts.add_missing_glyphs(atlas), art::AtlasChange::None);
}

TEST(AddedCharacters, EmojiAreDrawnInTheirOwnColoursAtTheTextsSize) {
    const std::filesystem::path emoji = emoji_font();
    if (emoji.empty())
        GTEST_SKIP() << "no colour emoji font on this system (Debian's is fonts-noto-color-emoji)";
    struct Case {
        char32_t c;
        bool colour;
    };
    const Case cases[] = {
        {0x1F600, true},   // 😀
        {0x2615, true},    // ☕, shown as an emoji by default
        {0x2764, true},    // ❤, mostly written as ❤️
        {0x2665, true},    // ♥
        {0x2713, false},   // ✓, a symbol of the text font
        {0x2192, false},   // →
        {0x2605, false},   // ★
    };
    std::string text;
    for (const Case& c : cases)
        text += utf8(c.c);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImFontAtlas atlas;
        art::Fonts fonts = art::install_fonts(atlas, with_emoji(emoji), scale);
        EXPECT_FALSE(fonts.has_colour());
        Drawing drawing(atlas);
        drawing.draw(fonts.get(art::Family::Proportional, 16), text);
        ASSERT_NE(fonts.add_missing_glyphs(atlas), art::AtlasChange::None);
        EXPECT_TRUE(fonts.has_colour());
        ASSERT_NE(atlas.TexPixelsRGBA32, nullptr);

        const ImFont* font = fonts.get(art::Family::Proportional, 16);
        const ImU32 red = IM_COL32(255, 144, 157, 255);
        const std::vector<ImDrawVert> drawn = drawing.draw(font, text, red);
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<unsigned>(c.c));
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c.c));
            ASSERT_NE(glyph, nullptr);
            EXPECT_TRUE(glyph->Visible);
            EXPECT_EQ(static_cast<bool>(glyph->Colored), c.colour);
            EXPECT_EQ(has_hue(atlas, *glyph), c.colour);
            const ImDrawVert* corner = corner_of(drawn, *glyph);
            ASSERT_NE(corner, nullptr);
            // An emoji keeps its colours (white tint), a symbol takes the text's.
            EXPECT_EQ(corner->col, c.colour ? IM_COL32_WHITE : red);
            if (c.colour) {
                // As high as the line, give or take a pixel and the clear
                // border around it.
                const float height = glyph->Y1 - glyph->Y0 - 2;
                EXPECT_NEAR(height, font->FontSize, 2 * scale);
                EXPECT_GE(glyph->Y0 + 1, -scale);
            }
        }
    }
}

TEST(AddedCharacters, TheAtlasGrowsOnlyByWhatWasAsked) {
    const std::filesystem::path emoji = emoji_font();
    ImFontAtlas atlas;
    art::Fonts fonts = art::install_fonts(atlas, with_emoji(emoji), 1.0f);
    struct Count {
        int glyphs;
        int index;
    };
    auto counts = [&] {
        std::vector<Count> out;
        for (const ImFont* font : atlas.Fonts)
            out.push_back({font->Glyphs.Size, font->IndexLookup.Size});
        return out;
    };
    auto position = [&](const ImFont* font) {
        return static_cast<std::size_t>(std::find(atlas.Fonts.begin(), atlas.Fonts.end(), font) - atlas.Fonts.begin());
    };
    const std::vector<Count> before = counts();
    const int height_before = atlas.TexHeight;

    // α in one font, 😀 (where there is an emoji font) in another.
    Drawing drawing(atlas);
    drawing.draw(fonts.get(art::Family::Bold, 14), "α α α");
    if (!emoji.empty())
        drawing.draw(fonts.get(art::Family::Proportional, 16), "😀 og 😀");
    ASSERT_NE(fonts.add_missing_glyphs(atlas), art::AtlasChange::None);
    const std::vector<Count> after = counts();
    ASSERT_EQ(after.size(), before.size());
    const std::size_t bold = position(fonts.get(art::Family::Bold, 14));
    const std::size_t body = position(fonts.get(art::Family::Proportional, 16));
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        const int added = i == bold || (i == body && !emoji.empty()) ? 1 : 0;
        EXPECT_EQ(after[i].glyphs, before[i].glyphs + added);
        if (!added) {
            EXPECT_EQ(after[i].index, before[i].index);
        }
    }
    // One small glyph each: the texture grows by a row at most.
    EXPECT_LE(atlas.TexHeight, height_before + 40);

    // Asked again, the characters are there: nothing to build.
    drawing.draw(fonts.get(art::Family::Bold, 14), "α");
    EXPECT_EQ(fonts.add_missing_glyphs(atlas), art::AtlasChange::None);
    fonts.take_patches();

    // The next character goes into the free room: nothing moves, and the
    // texture takes only its pixels.
    const ImFontGlyph alpha = *fonts.get(art::Family::Bold, 14)->FindGlyphNoFallback(0x03B1);
    drawing.draw(fonts.get(art::Family::Bold, 14), "β");
    ASSERT_EQ(fonts.add_missing_glyphs(atlas), art::AtlasChange::Patched);
    const ImFontGlyph* beta = fonts.get(art::Family::Bold, 14)->FindGlyphNoFallback(0x03B2);
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->Visible);
    const ImFontGlyph* alpha_now = fonts.get(art::Family::Bold, 14)->FindGlyphNoFallback(0x03B1);
    EXPECT_EQ(alpha_now->U0, alpha.U0);
    EXPECT_EQ(alpha_now->V0, alpha.V0);
    const std::vector<art::GlyphPatch> patches = fonts.take_patches();
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].width, static_cast<int>(beta->X1 - beta->X0) - 2);
    EXPECT_EQ(patches[0].pixels.size(), static_cast<std::size_t>(patches[0].width * patches[0].height));

    // More than the room holds: built again, with every character.
    std::string many;
    for (char32_t c = 0x0400; c <= 0x045F; ++c)  // Cyrillic
        many += utf8(c);
    for (char32_t c = 0x0391; c <= 0x03C9; ++c)  // Greek
        many += utf8(c);
    drawing.draw(fonts.get(art::Family::Bold, 29), many);
    EXPECT_EQ(fonts.add_missing_glyphs(atlas), art::AtlasChange::Rebuilt);
    for (const char32_t c : {U'\u0410', U'\u044F', U'\u03A9'})
        EXPECT_NE(fonts.get(art::Family::Bold, 29)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
    EXPECT_NE(fonts.get(art::Family::Bold, 14)->FindGlyphNoFallback(0x03B2), nullptr);

    // A new scale keeps what was added.
    fonts.change_scale(atlas, 2.0f);
    EXPECT_NE(fonts.get(art::Family::Bold, 14)->FindGlyphNoFallback(0x03B1), nullptr);
    if (!emoji.empty()) {
        const ImFontGlyph* glyph = fonts.get(art::Family::Proportional, 16)->FindGlyphNoFallback(0x1F600);
        ASSERT_NE(glyph, nullptr);
        EXPECT_NEAR(glyph->Y1 - glyph->Y0 - 2, 32, 4);
    }
}

TEST(AddedCharacters, AnOutlineEmojiFontIsScaledToTheText) {
    // Segoe UI Emoji draws its emoji as outlines (in coloured layers), not as
    // bitmaps: an outline font in its place must give the same size as the
    // same font drawn as text.
    ImFontAtlas as_text;
    art::Fonts text_fonts = art::install_fonts(as_text, {}, 1.0f);
    ImFontAtlas as_emoji;
    art::Fonts emoji_fonts = art::install_fonts(as_emoji, with_emoji(SNAKKO_TEST_SANS_FONT), 1.0f);
    for (const auto& [atlas, fonts] : {std::pair{&as_text, &text_fonts}, std::pair{&as_emoji, &emoji_fonts}}) {
        Drawing drawing(*atlas);
        drawing.draw(fonts->get(art::Family::Proportional, 24), "☕");
        ASSERT_NE(fonts->add_missing_glyphs(*atlas), art::AtlasChange::None);
    }
    // The text glyph went into the atlas's free room, drawn by the program;
    // built again, the atlas's builder draws it: the two must agree, less
    // the clear pixel all round that the program's glyphs have.
    const ImFontGlyph added = *text_fonts.get(art::Family::Proportional, 24)->FindGlyphNoFallback(0x2615);
    text_fonts.change_scale(as_text, 1.0f);
    const ImFontGlyph* text = text_fonts.get(art::Family::Proportional, 24)->FindGlyphNoFallback(0x2615);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(added.X0 + 1, text->X0);
    EXPECT_EQ(added.Y0 + 1, text->Y0);
    EXPECT_EQ(added.X1 - 1, text->X1);
    EXPECT_EQ(added.Y1 - 1, text->Y1);
    EXPECT_EQ(added.AdvanceX, text->AdvanceX);

    const ImFontGlyph* emoji = emoji_fonts.get(art::Family::Proportional, 24)->FindGlyphNoFallback(0x2615);
    ASSERT_NE(emoji, nullptr);
    EXPECT_NEAR(emoji->Y1 - emoji->Y0 - 2, text->Y1 - text->Y0, 1.5);
    EXPECT_NEAR(emoji->X1 - emoji->X0 - 2, text->X1 - text->X0, 1.5);
    EXPECT_NEAR(emoji->Y0 + 1, text->Y0, 1.5);
    EXPECT_NEAR(emoji->AdvanceX, text->AdvanceX, 1);
    // Not a colour glyph: drawn in the text's colour.
    EXPECT_FALSE(emoji->Colored);
}

}  // namespace
