// draw_icons FOLDER: draws the program's icon at every size of ICON_SIZES into
// FOLDER as snakkonet-SIZE.png. The build runs it; its files are not committed.

#include "pictures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: draw_icons FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const int size : snakko::pictures::ICON_SIZES) {
    const auto png = snakko::pictures::encode_png(snakko::pictures::draw_mark(size));
    const auto path = folder / ("snakkonet-" + std::to_string(size) + ".png");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "Error: cannot write %s\n", path.string().c_str());
      return 1;
    }
  }
  return 0;
}
