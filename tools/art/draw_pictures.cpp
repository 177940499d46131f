// draw_pictures FOLDER: draws the window's built-in pictures and writes them
// into FOLDER (the repository's assets/), replacing what is there.

#include "pictures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: draw_pictures FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const auto& file : snakko::pictures::PICTURE_FILES) {
    const auto png = snakko::pictures::encode_png(file.draw());
    const auto path = folder / file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "Error: cannot write %s\n", path.string().c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.string().c_str(), png.size());
  }
  return 0;
}
