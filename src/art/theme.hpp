#pragma once
// The window's style: palette colours as toolkit colours and the style values
// set once on top of the toolkit's dark style.

#include "art/palette.hpp"

#include <imgui.h>

namespace snakko::art {

// Interactive widgets are never lower than this (logical points).
inline constexpr float MIN_WIDGET_HEIGHT = 26;

constexpr ImU32 to_u32(Rgb c, std::uint8_t alpha = 255) { return IM_COL32(c.r, c.g, c.b, alpha); }
inline ImVec4 to_vec4(Rgb c, float alpha = 1.0f) {
    return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                  static_cast<float>(c.b) / 255.0f, alpha);
}

// Sets the theme's values on `style`, which holds the dark style, with every
// size multiplied by `scale` (pixels per logical point).
void apply_theme(ImGuiStyle& style, float scale);

// A fresh dark style with the theme applied: what a change of the display's
// scale starts from.
ImGuiStyle themed_style(float scale);

}  // namespace snakko::art
