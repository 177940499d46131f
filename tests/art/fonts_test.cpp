// The fonts: every family and size baked at its exact pixel size, the
// characters the window shows, a visible replacement for the rest, and the
// system's font files tried first.

#include "art/fonts.hpp"

#include <gtest/gtest.h>

#include "common/scratch.hpp"

#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
        // A character outside the ranges is drawn as the replacement sign,
        // which has ink (it is not a space).
        const ImFontGlyph* other = font->FindGlyph(decode("☺"));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->Codepoint, 0xFFFD);
        EXPECT_TRUE(other->Visible);
        EXPECT_EQ(font->EllipsisChar, 0x2026);
    }
}

TEST(Fonts, SystemFontsComeFirstAndTheBuiltInOnesFillIn) {
    ::test::TempDir scratch("snakko-windir");
    // Beyond ASCII, which on Windows reaches the files only as wide characters.
    const std::filesystem::path windir = scratch.path / ::test::path_from_utf8("Søren");
    std::filesystem::create_directories(windir / "Fonts");
    std::filesystem::copy_file(SNAKKO_TEST_SERIF_FONT, windir / "Fonts" / "segoeui.ttf");
    // Not a font at all: skipped like a missing file.
    std::ofstream(windir / "Fonts" / "consola.ttf") << "not a font";
    ::test::ScopedEnv env("WINDIR", ::test::utf8(windir));

    const art::SystemFonts system = art::read_system_fonts();
    EXPECT_FALSE(system.proportional.empty());
    EXPECT_TRUE(system.bold.empty());
    EXPECT_TRUE(system.monospace.empty());

    ImFontAtlas atlas;
    const art::Fonts fonts = art::install_fonts(atlas, system, 1.0f);
    const ImFont* body = fonts.get(art::Family::Proportional, 15);
    ASSERT_EQ(body->ConfigDataCount, 2);
    EXPECT_EQ(std::string(body->ConfigData[0].Name).rfind("segoeui.ttf", 0), 0u);
    EXPECT_EQ(std::string(body->ConfigData[1].Name).rfind("DejaVuSans.ttf", 0), 0u);
    EXPECT_EQ(fonts.get(art::Family::Bold, 15)->ConfigDataCount, 1);
    EXPECT_EQ(std::string(fonts.get(art::Family::Monospace, 15)->ConfigData[0].Name).rfind("DejaVuSansMono", 0), 0u);
}

TEST(Fonts, WithoutWindirThereAreNoSystemFonts) {
    ::test::ScopedEnv env("WINDIR", std::nullopt);
    const art::SystemFonts system = art::read_system_fonts();
    EXPECT_TRUE(system.proportional.empty());
    EXPECT_TRUE(system.bold.empty());
    EXPECT_TRUE(system.monospace.empty());
}

}  // namespace
