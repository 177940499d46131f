#include "canvas.hpp"
#include "pictures.hpp"

namespace snakko::pictures {

// Two speech bubbles, a message in front (the accent colour, three dots) and
// its answer behind (mint), apart by a clear gap so the mark reads on every
// dark background. Laid out on a unit square: the logo and every size of the
// icon are the same drawing, each edge ramped over one of its pixels.
Picture draw_mark(int size) {
  const float s = static_cast<float>(size);
  const auto at = [s](float x, float y) { return Vec{x * s, y * s}; };
  const auto box = [s](float x0, float y0, float x1, float y1) { return Box{x0 * s, y0 * s, x1 * s, y1 * s}; };
  Canvas canvas(size, size, {0, 0, 0, 0});

  const Shape front = blend(rounded_rect(box(0.04f, 0.24f, 0.82f, 0.80f), 0.22f * s),
                            polygon({at(0.17f, 0.70f), at(0.40f, 0.76f), at(0.09f, 0.96f)}), 0.05f * s);
  const Shape back = subtract(blend(rounded_rect(box(0.40f, 0.04f, 0.96f, 0.46f), 0.17f * s),
                                    polygon({at(0.70f, 0.40f), at(0.90f, 0.36f), at(0.96f, 0.58f)}), 0.04f * s),
                              grow(front, 0.05f * s));

  canvas.fill(back, linear_gradient(at(0.5f, 0.04f), at(0.9f, 0.5f), {{0.0f, rgb(0x9DF2C4)}, {1.0f, rgb(0x4FC98C)}}));
  canvas.fill(front, linear_gradient(at(0.2f, 0.2f), at(0.75f, 0.95f),
                                     {{0.0f, rgb(0xE2C7FF)}, {0.45f, rgb(0xC899FF)}, {1.0f, rgb(0x8B5CD6)}}));
  for (const float x : {0.25f, 0.43f, 0.61f}) canvas.fill(circle(at(x, 0.52f), 0.066f * s), rgb(0x15111F));

  canvas.bleed_into_transparent();
  return {size, size, 4, canvas.bytes(4)};
}

Picture draw_logo() { return draw_mark(64); }

}  // namespace snakko::pictures
