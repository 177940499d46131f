#pragma once

// The four pictures built into the window: its icon, the logo, the coast
// banner and the avatar sheet. Each is drawn from code alone, so the same
// program always writes the same files.

#include <cstdint>
#include <string_view>
#include <vector>

namespace snakko::pictures {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
  std::vector<std::uint8_t> pixels;
};

// 128 × 128 RGBA, transparent around the mark.
Picture draw_icon();
// 64 × 64 RGBA, the same mark as the icon.
Picture draw_logo();
// 2172 × 724 RGB: an evening on the coast, shown centre-cropped 101 high.
Picture draw_coast();
// 1254 × 1254 RGB: four portraits in a 2 × 2 grid (own nick, Q, two others).
Picture draw_nicks();

std::vector<std::uint8_t> encode_png(const Picture& picture);

struct PictureFile {
  std::string_view name;
  Picture (*draw)();
};

inline constexpr PictureFile PICTURE_FILES[] = {
    {"icon.png", draw_icon},
    {"logo.png", draw_logo},
    {"coast.png", draw_coast},
    {"nicks.png", draw_nicks},
};

}  // namespace snakko::pictures
