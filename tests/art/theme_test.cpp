/*
 * Checks the style that themed_style returns at scales 1 and 2: spacing, padding and border sizes,
 * a set of colour slots and the backdrop behind modal windows. Each test builds its own style and
 * reads its fields directly, without creating an ImGui context.
 */
#include "art/theme.hpp"

#include <gtest/gtest.h>

using namespace snakko;

namespace {

// Colours are bytes in the palette and fractions in the style, so a channel of 51 is expected as
// 0.2. Alpha is passed as a fraction already.
void expect_colour(const ImVec4& got, art::Rgb want, float alpha = 1.0f) {
    EXPECT_FLOAT_EQ(got.x, want.r / 255.0f);
    EXPECT_FLOAT_EQ(got.y, want.g / 255.0f);
    EXPECT_FLOAT_EQ(got.z, want.b / 255.0f);
    EXPECT_FLOAT_EQ(got.w, alpha);
}

TEST(Theme, StyleValuesOnTheDarkStyle) {
    const ImGuiStyle style = art::themed_style(1.0f);
    EXPECT_EQ(style.ItemSpacing.x, 8);
    EXPECT_EQ(style.ItemSpacing.y, 5);
    EXPECT_EQ(style.FramePadding.x, 11);
    EXPECT_EQ(style.FramePadding.y, 6);
    EXPECT_EQ(style.WindowBorderSize, 1);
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
        // Names the slot in a failure, since all cases fail on the same source line.
        SCOPED_TRACE(ImGui::GetStyleColorName(c.slot));
        expect_colour(style.Colors[c.slot], c.colour);
    }
    // The modal backdrop: black at alpha 100 of 255.
    expect_colour(style.Colors[ImGuiCol_ModalWindowDimBg], {0, 0, 0}, 100.0f / 255.0f);
}

TEST(Theme, SizesFollowTheScale) {
    // Sizes must double from those at scale 1, such as spacing 8 by 5 to 16 by 10, and the border
    // from 1 to 2.
    const ImGuiStyle style = art::themed_style(2.0f);
    EXPECT_EQ(style.ItemSpacing.x, 16);
    EXPECT_EQ(style.ItemSpacing.y, 10);
    EXPECT_EQ(style.FramePadding.x, 22);
    EXPECT_EQ(style.FramePadding.y, 12);
    EXPECT_EQ(style.WindowBorderSize, 2);
    EXPECT_EQ(style.ScrollbarSize, 20);
}

}  // namespace
