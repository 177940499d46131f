#pragma once
// What every unit may know about UTF-8 without the irc unit's Unicode helpers.

#include <cstddef>
#include <string_view>

namespace snakko {

// Unicode scalar values in valid UTF-8 `text`: every byte that is not a
// continuation byte starts one.
constexpr std::size_t count_scalars(std::string_view text) noexcept {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++n;
    return n;
}

}  // namespace snakko
