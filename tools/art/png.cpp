/*
 * Encodes a picture as PNG in memory, collecting the encoder's output in a vector.
 */
#include "pictures.hpp"

#include <stb_image_write.h>

namespace snakko::pictures {

std::vector<std::uint8_t> encode_png(const Picture& picture) {
  std::vector<std::uint8_t> out;
  // Must capture nothing to convert to stb's C function pointer; the vector arrives through
  // context.
  const auto append = [](void* context, void* data, int size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    auto& sink = *static_cast<std::vector<std::uint8_t>*>(context);
    sink.insert(sink.end(), bytes, bytes + size);
  };
  // The last argument is bytes per row, without padding: 64 RGBA pixels give 256.
  stbi_write_png_to_func(append, &out, picture.width, picture.height, picture.channels, picture.pixels.data(),
                         picture.width * picture.channels);
  return out;
}

}  // namespace snakko::pictures
