#pragma once

// The pictures built into the window: the logo, the coast banner and the
// avatar sheet, and the program's icon at every size it is shown at. Each is
// drawn from code alone, so the same program always writes the same files.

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

// The mark, size × size RGBA, transparent around it: the program's icon.
Picture draw_mark(int size);
// 64 × 64 RGBA: the mark at the size the top bar shows it.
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
    {"logo.png", draw_logo},
    {"coast.png", draw_coast},
    {"nicks.png", draw_nicks},
};

// The icon's sizes, drawn at build time (draw_icons): the desktop's icon
// folders, the Windows icon file and the window's icon at run time. Windows
// asks for 16 to 48 and 256; Linux desktops for 64 and 128 as well.
inline constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace snakko::pictures
