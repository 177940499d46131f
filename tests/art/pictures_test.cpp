// The built-in pictures as compiled into the executable, and the decoder.

#include "art/embedded.hpp"
#include "art/pictures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace snakko;

namespace {

// The colour type in a PNG's header chunk: 2 is RGB, 6 is RGBA.
int png_colour_type(std::span<const std::byte> png) {
    if (png.size() < 26)
        return -1;
    return static_cast<int>(png[25]);
}

TEST(Pictures, BuiltInPicturesHaveTheirSizesAndColourTypes) {
    struct Case {
        const char* name;
        std::span<const std::byte> png;
        int width, height, colour_type;
    };
    const Case cases[] = {
        {"logo", art::embedded::logo_png(), 64, 64, 6},
        {"coast", art::embedded::coast_png(), 2172, 724, 2},
        {"nicks", art::embedded::nicks_png(), 1254, 1254, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(png_colour_type(c.png), c.colour_type);
        auto image = art::decode_png(c.png);
        ASSERT_TRUE(image) << image.error().text;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        // Always 8-bit RGBA after decoding, whatever the file holds.
        EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    }
}

TEST(Pictures, TheWindowIconComesInEverySizeFrom16To256) {
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    ASSERT_EQ(art::embedded::icon_pngs().size(), std::size(sizes));
    for (const auto png : art::embedded::icon_pngs())
        EXPECT_EQ(png_colour_type(png), 6);
    auto icons = art::window_icons();
    ASSERT_TRUE(icons) << icons.error().text;
    ASSERT_EQ(icons->size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const art::Image& icon = (*icons)[i];
        EXPECT_EQ(icon.width, sizes[i]);
        EXPECT_EQ(icon.height, sizes[i]);
        // The mark on nothing: a clear corner, a solid middle.
        EXPECT_EQ(icon.rgba[3], 0);
        const std::size_t middle = (static_cast<std::size_t>(sizes[i] / 2) * sizes[i] + sizes[i] / 2) * 4;
        EXPECT_EQ(icon.rgba[middle + 3], 255);
    }
}

TEST(Pictures, TheFourPortraitsDiffer) {
    // Own nick, Q and the two for everybody else must be told apart: compare
    // the middle pixel of each quarter.
    auto sheet = art::decode_png(art::embedded::nicks_png());
    ASSERT_TRUE(sheet);
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * sheet->width + x) * 4;
        return std::vector<std::uint8_t>(sheet->rgba.begin() + at, sheet->rgba.begin() + at + 3);
    };
    const int q = sheet->width / 4;
    const std::vector<std::uint8_t> centres[] = {pixel(q, q), pixel(3 * q, q), pixel(q, 3 * q), pixel(3 * q, 3 * q)};
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(centres[a], centres[b]) << a << " and " << b;
}

TEST(Pictures, BrokenDataIsRefused) {
    const std::string not_png = "\x89PNG\r\n\x1a\n but then nothing";
    auto image = art::decode_png(std::as_bytes(std::span(not_png.data(), not_png.size())));
    EXPECT_FALSE(image);
    EXPECT_FALSE(art::decode_png({}));
}

}  // namespace
