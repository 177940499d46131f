/*
 * Fills a toolkit style with the window's sizes and palette, then scales the sizes for the
 * display. Sizes are written in logical points and multiplied once at the end, after every
 * assignment. Fields that are not assigned here are scaled from the value they already hold, so
 * applying the theme twice to one style would scale those twice; themed_style avoids this by
 * starting from a fresh style on each call.
 */
#include "art/theme.hpp"

namespace snakko::art {

void apply_theme(ImGuiStyle& style, float scale) {
    style.ItemSpacing = ImVec2(8, 5);
    style.FramePadding = ImVec2(11, 6);
    style.WindowBorderSize = 1;
    style.ChildBorderSize = 0;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 0;
    style.WindowRounding = 0;
    style.ChildRounding = 0;
    style.PopupRounding = 6;
    style.FrameRounding = 6;
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
    style.GrabRounding = 5;
    style.WindowPadding = ImVec2(8, 8);

    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = to_vec4(COLOR_TEXT);
    c[ImGuiCol_TextDisabled] = to_vec4(COLOR_MUTED);
    c[ImGuiCol_WindowBg] = to_vec4(COLOR_BG_PANEL);
    c[ImGuiCol_ChildBg] = to_vec4(COLOR_BG_PANEL);
    c[ImGuiCol_PopupBg] = to_vec4(COLOR_BG_PANEL);
    c[ImGuiCol_Border] = to_vec4(COLOR_BORDER);
    // Zero alpha makes the border shadow invisible.
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // The extreme background: text fields and scroll bars.
    c[ImGuiCol_FrameBg] = to_vec4(COLOR_BG_DARK);
    c[ImGuiCol_FrameBgHovered] = to_vec4(COLOR_BG_DARK);
    c[ImGuiCol_FrameBgActive] = to_vec4(COLOR_BG_DARK);
    c[ImGuiCol_ScrollbarBg] = to_vec4(COLOR_BG_DARK);
    c[ImGuiCol_TextSelectedBg] = to_vec4(COLOR_ACCENT_STRONG);
    c[ImGuiCol_Separator] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_SeparatorHovered] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_SeparatorActive] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_Button] = to_vec4(COLOR_CONTROL);
    c[ImGuiCol_ButtonHovered] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_ButtonActive] = to_vec4(COLOR_BORDER);
    // Selectable rows and choices: the selection fill, hovered like buttons.
    c[ImGuiCol_Header] = to_vec4(COLOR_ACCENT_STRONG);
    c[ImGuiCol_HeaderHovered] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_HeaderActive] = to_vec4(COLOR_ACCENT_STRONG);
    // The dark style's blue has no place in this palette.
    c[ImGuiCol_ScrollbarGrab] = to_vec4(COLOR_BORDER);
    c[ImGuiCol_ScrollbarGrabHovered] = to_vec4(COLOR_MUTED, 0.6f);
    c[ImGuiCol_ScrollbarGrabActive] = to_vec4(COLOR_ACCENT_STRONG);
    c[ImGuiCol_CheckMark] = to_vec4(COLOR_ACCENT);
    c[ImGuiCol_NavHighlight] = to_vec4(COLOR_ACCENT);
    // Black at about 39 % opacity, dimming what lies behind a modal window.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);

    // Has to follow the assignments above, which would otherwise overwrite scaled values. The
    // toolkit cuts results to whole pixels: a padding of 11 at scale 1.5 gives 16, not 16.5.
    style.ScaleAllSizes(scale);
    // Outlines are not part of ScaleAllSizes; one logical point each.
    style.WindowBorderSize *= scale;
    style.PopupBorderSize *= scale;
}

// The dark colours go in first because apply_theme sets only part of the colour table; the
// remaining entries keep the dark style's values.
ImGuiStyle themed_style(float scale) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    apply_theme(style, scale);
    return style;
}

}  // namespace snakko::art
