#include "art/crop.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace snakko::art {
void PrintTo(const UvRect& r, std::ostream* os) { *os << "(" << r.u0 << "," << r.v0 << ")-(" << r.u1 << "," << r.v1 << ")"; }
}  // namespace snakko::art

namespace {

using snakko::art::UvRect;

void expect_near(const UvRect& got, const UvRect& want) {
    EXPECT_NEAR(got.u0, want.u0, 1e-5);
    EXPECT_NEAR(got.v0, want.v0, 1e-5);
    EXPECT_NEAR(got.u1, want.u1, 1e-5);
    EXPECT_NEAR(got.v1, want.v1, 1e-5);
}

TEST(Crop, BannerShowsTheLargestCentredPartWithTheCellsProportions) {
    struct Case {
        float width, height;
        UvRect uv;
    };
    const Case cases[] = {
        // 202 x 101 of a 3:1 picture: the middle two thirds, full height.
        {202, 101, {1.0f / 6, 0, 5.0f / 6, 1}},
        // The side list at its two widths.
        {237, 101, {0.5f - (237.0f / 101 / 3) / 2, 0, 0.5f + (237.0f / 101 / 3) / 2, 1}},
        {194, 101, {0.5f - (194.0f / 101 / 3) / 2, 0, 0.5f + (194.0f / 101 / 3) / 2, 1}},
        // Exactly the picture's proportions: all of it.
        {303, 101, {0, 0, 1, 1}},
        // Wider than the picture: full width, the middle band of its height.
        {606, 101, {0, 0.25f, 1, 0.75f}},
        // The same cell twice as large in pixels crops the same.
        {404, 202, {1.0f / 6, 0, 5.0f / 6, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        expect_near(snakko::art::banner_uv(c.width, c.height, 2172, 724), c.uv);
    }
    // An empty cell shows nothing odd.
    expect_near(snakko::art::banner_uv(0, 101, 2172, 724), {0, 0, 1, 1});
}

TEST(Crop, AvatarQuartersRowByRowWithAThinMargin) {
    const UvRect cases[] = {
        {0.006f, 0.006f, 0.494f, 0.494f},
        {0.506f, 0.006f, 0.994f, 0.494f},
        {0.006f, 0.506f, 0.494f, 0.994f},
        {0.506f, 0.506f, 0.994f, 0.994f},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expect_near(snakko::art::avatar_uv(i), cases[i]);
    }
}

TEST(Crop, RadiiAreWholePixelsFrom0To255) {
    EXPECT_EQ(snakko::art::whole_radius(19.0f), 19.0f);
    EXPECT_EQ(snakko::art::whole_radius(15.5f), 15.0f);
    EXPECT_EQ(snakko::art::whole_radius(-3.0f), 0.0f);
    EXPECT_EQ(snakko::art::whole_radius(900.0f), 255.0f);
}

}  // namespace
