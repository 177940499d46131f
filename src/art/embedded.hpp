#pragma once
// Files compiled into the executable: the default fonts and the built-in
// pictures. Each is the whole file's bytes, valid for the life of the process.

#include <cstddef>
#include <span>

namespace snakko::art::embedded {

std::span<const std::byte> sans();       // DejaVu Sans
std::span<const std::byte> sans_bold();  // DejaVu Sans Bold
std::span<const std::byte> mono();       // DejaVu Sans Mono

std::span<const std::byte> icon_png();   // 128 x 128 RGBA
std::span<const std::byte> logo_png();   // 64 x 64 RGBA
std::span<const std::byte> coast_png();  // 2172 x 724 RGB
std::span<const std::byte> nicks_png();  // 1254 x 1254 RGB, 2 x 2 portraits

}  // namespace snakko::art::embedded
