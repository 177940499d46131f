#pragma once
// Files compiled into the executable: the default fonts, the built-in
// pictures and the program's icon. Each is the whole file's bytes, valid for
// the life of the process.

#include <cstddef>
#include <span>

namespace snakko::art::embedded {

std::span<const std::byte> sans();       // DejaVu Sans
std::span<const std::byte> sans_bold();  // DejaVu Sans Bold
std::span<const std::byte> mono();       // DejaVu Sans Mono

std::span<const std::byte> logo_png();   // 64 x 64 RGBA
std::span<const std::byte> coast_png();  // 2172 x 724 RGB
std::span<const std::byte> nicks_png();  // 1254 x 1254 RGB, 2 x 2 portraits

// The program's icon, drawn by the build at each size from 16 x 16 to
// 256 x 256 RGBA, smallest first.
std::span<const std::span<const std::byte>> icon_pngs();

}  // namespace snakko::art::embedded
