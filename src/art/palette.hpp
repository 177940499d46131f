#pragma once
// The window's colours: twelve named interface colours and the five nick
// colours. Plain values without a toolkit, so the chat logic may choose among
// them and the drawing code converts them once.

#include <array>
#include <cstdint>

namespace snakko::art {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Every colour is opaque.
inline constexpr Rgb COLOR_TEXT{246, 242, 255};
inline constexpr Rgb COLOR_MUTED{173, 162, 194};
inline constexpr Rgb COLOR_ACCENT{200, 153, 255};
inline constexpr Rgb COLOR_ACCENT_STRONG{109, 68, 174};
inline constexpr Rgb COLOR_BG_DARK{21, 17, 31};
inline constexpr Rgb COLOR_BG_PANEL{34, 28, 47};
inline constexpr Rgb COLOR_BG_CHAT{28, 24, 39};
inline constexpr Rgb COLOR_CONTROL{48, 41, 64};
inline constexpr Rgb COLOR_BORDER{64, 54, 82};
inline constexpr Rgb COLOR_GOOD{119, 229, 169};
inline constexpr Rgb COLOR_ERROR{255, 144, 157};
inline constexpr Rgb COLOR_Q{105, 215, 242};

inline constexpr std::array<Rgb, 5> NICK_PALETTE{{
    {119, 229, 169},
    {249, 183, 120},
    {105, 215, 242},
    {255, 144, 157},
    {255, 147, 225},
}};

}  // namespace snakko::art
