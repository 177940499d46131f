/*
 * Guards the picture files in the assets directory from two sides. One test decodes each file with
 * stb_image and compares size and channel count with a table; the other draws each picture again
 * and compares the encoded bytes with the file on disk.
 */
#include "pictures.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pictures = snakko::pictures;

// A file that cannot be opened gives an empty vector, not an error, so callers have to check for
// that.
std::vector<std::uint8_t> read_asset(std::string_view name) {
  std::ifstream in(std::string(SNAKKO_ASSETS_DIR) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
  std::string_view file;
  int width;
  int height;
  int channels;
};

// What the window decodes: the logo needs its alpha channel,
// the banner and the avatar sheet are opaque.
constexpr Expected EXPECTED[] = {
    {"logo.png", 64, 64, 4},
    {"coast.png", 2172, 724, 3},
    {"nicks.png", 1254, 1254, 3},
};

TEST(BuiltInPictures, DecodeToTheSizeAndChannelsTheWindowExpects) {
  for (const Expected& e : EXPECTED) {
    SCOPED_TRACE(std::string(e.file));
    const std::vector<std::uint8_t> png = read_asset(e.file);
    ASSERT_FALSE(png.empty());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 0 channels keeps the file's own count, so a logo saved without alpha would show
    // up as 3 here.
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 0),
        stbi_image_free);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, e.width);
    EXPECT_EQ(height, e.height);
    EXPECT_EQ(channels, e.channels);
    if (channels == 4) {
      // The mark stands on whatever is behind it: clear corners, solid middle.
      EXPECT_EQ(pixels.get()[3], 0);
      // For the 64 by 64 logo this is (32 * 64 + 32) * 4 + 3 = 8323, the alpha byte of the middle
      // pixel.
      EXPECT_EQ(pixels.get()[(static_cast<std::size_t>(height / 2) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(width / 2)) * 4 + 3],
                255);
    }
  }
}

TEST(BuiltInPictures, GeneratorReproducesTheCommittedFiles) {
  for (const pictures::PictureFile& file : pictures::PICTURE_FILES) {
    SCOPED_TRACE(std::string(file.name));
    EXPECT_TRUE(pictures::encode_png(file.draw()) == read_asset(file.name))
        << "assets/" << file.name << " differs from what tools/art draws; regenerate it with "
        << "cmake --build build --target draw_pictures && build/tools/art/draw_pictures assets";
  }
}

}  // namespace
