/*
 * Checks the style that art::themed_style builds for a given scale. One test reads spacing,
 * padding, border and scrollbar at two scales, the other compares colour slots at scale 1 with the
 * palette constants. Both only read fields of the returned ImGuiStyle, so no ImGui context is
 * created.
 */
#include "art/theme.hpp"

#include <gtest/gtest.h>

using namespace snakko;

namespace {

// The palette counts channels from 0 to 255 and ImGui from 0 to 1, so each is divided by 255
// before comparing. Alpha is given as a fraction already.
void expect_colour(const ImVec4& got, art::Rgb want, float alpha = 1.0f) {
    EXPECT_FLOAT_EQ(got.x, want.r / 255.0f);
    EXPECT_FLOAT_EQ(got.y, want.g / 255.0f);
    EXPECT_FLOAT_EQ(got.z, want.b / 255.0f);
    EXPECT_FLOAT_EQ(got.w, alpha);
}

// Sizes are points: twice the scale, twice the pixels.
TEST(Theme, SizesFollowTheScale) {
    struct Case {
        float scale;
        ImVec2 item_spacing;
        ImVec2 frame_padding;
        float border;
        float scrollbar;
    };
    // Exact comparison holds because these are small whole numbers, which floats represent
    // exactly: 11 by 6 padding at scale 1 must be 22 by 12 at scale 2.
    const Case cases[] = {
        {1, {8, 5}, {11, 6}, 1, 10},
        {2, {16, 10}, {22, 12}, 2, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const ImGuiStyle style = art::themed_style(c.scale);
        EXPECT_EQ(style.ItemSpacing.x, c.item_spacing.x);
        EXPECT_EQ(style.ItemSpacing.y, c.item_spacing.y);
        EXPECT_EQ(style.FramePadding.x, c.frame_padding.x);
        EXPECT_EQ(style.FramePadding.y, c.frame_padding.y);
        EXPECT_EQ(style.WindowBorderSize, c.border);
        EXPECT_EQ(style.ScrollbarSize, c.scrollbar);
    }
}

TEST(Theme, ColoursOnTheDarkStyle) {
    const ImGuiStyle style = art::themed_style(1.0f);
    struct Case {
        ImGuiCol slot;
        art::Rgb colour;
    };
    const Case cases[] = {
        {ImGuiCol_Text, art::COLOR_TEXT},           {ImGuiCol_WindowBg, art::COLOR_BG_PANEL},
        {ImGuiCol_ChildBg, art::COLOR_BG_PANEL},    {ImGuiCol_PopupBg, art::COLOR_BG_PANEL},
        {ImGuiCol_Border, art::COLOR_BORDER},       {ImGuiCol_FrameBg, art::COLOR_BG_DARK},
        {ImGuiCol_ScrollbarBg, art::COLOR_BG_DARK}, {ImGuiCol_TextSelectedBg, art::COLOR_ACCENT_STRONG},
        {ImGuiCol_Separator, art::COLOR_BORDER},    {ImGuiCol_Button, art::COLOR_CONTROL},
        {ImGuiCol_ButtonHovered, art::COLOR_BORDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ImGui::GetStyleColorName(c.slot));
        expect_colour(style.Colors[c.slot], c.colour);
    }
    // The modal backdrop: black at alpha 100 of 255.
    expect_colour(style.Colors[ImGuiCol_ModalWindowDimBg], {0, 0, 0}, 100.0f / 255.0f);
}

}  // namespace
