#pragma once
// The built-in pictures: decoding, the three textures the window draws from,
// and the two ways they are drawn (the banner crop and the round avatar).

#include "base/result.hpp"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace snakko::art {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};

// Any PNG as 8-bit RGBA; fails with the decoder's reason.
Result<Image> decode_png(std::span<const std::byte> png);

// The window's icon at every size built in, smallest first; fails with
// "Snakko PNG".
Result<std::vector<Image>> window_icons();

enum class Filter { Linear, Nearest };

// A texture as the toolkit names it, with the picture's size in pixels. The
// drawing code treats the id as opaque, so tests draw with made-up ids.
struct Picture {
    ImTextureID texture{};
    float width = 0;
    float height = 0;
};

struct Illustrations {
    Picture logo;   // "Snakkonet", linear
    Picture coast;  // "coast", nearest
    Picture nicks;  // "nicks", nearest
};

inline constexpr std::string_view BROKEN_LOGO = "Snakko PNG";

// The three pictures decoded, before they become textures. Needs no OpenGL,
// so it may run on another thread while the window opens.
struct IllustrationImages {
    Image logo;
    Image coast;
    Image nicks;
};
// Fails with "Snakko PNG" for the logo, with the name of the illustration
// otherwise.
Result<IllustrationImages> decode_illustrations();
// Textures of the current OpenGL context: clamped at the edges, no mipmaps,
// the logo linear and the two large pictures nearest.
Illustrations upload_illustrations(const IllustrationImages& images);
// Both steps at once.
Result<Illustrations> load_illustrations();
// Deletes the textures; the OpenGL context must still be current.
void release_illustrations(Illustrations& art);

// The banner across the available width of the current layout, `height`
// pixels high, its top corners rounded by `top_radius` pixels.
void draw_banner(const Picture& coast, float height, float top_radius);

// Portrait `index` (0 to 3) of the avatar sheet as a circle of `size` pixels
// at the layout's cursor.
void draw_avatar(const Picture& nicks, int index, float size);

}  // namespace snakko::art
