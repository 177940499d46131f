#pragma once

// A small vector painter for the built-in pictures. Shapes are signed distance
// fields (negative inside, in pixels), so every edge gets an analytic coverage
// ramp instead of supersampling; the ramp's width ("softness") is chosen per
// picture to match how far the picture is scaled down when it is shown.

#include <cstdint>
#include <functional>
#include <vector>

namespace snakko::pictures {

struct Vec {
  float x = 0;
  float y = 0;
};

constexpr Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec operator*(Vec a, float s) { return {a.x * s, a.y * s}; }
float length(Vec v);

// Straight (not premultiplied) colour, each channel 0 to 1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
};

constexpr Color rgb(std::uint32_t hex, float alpha = 1) {
  return {static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
          static_cast<float>(hex & 0xff) / 255.0f, alpha};
}
Color mix(Color a, Color b, float t);
Color with_alpha(Color c, float alpha);

struct Box {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

// A region of the plane: its signed distance and a box that holds it.
struct Shape {
  std::function<float(Vec)> distance;
  Box bounds;
};

Shape circle(Vec centre, float radius);
Shape ellipse(Vec centre, Vec radii);
Shape rounded_rect(Box box, float radius);
Shape capsule(Vec a, Vec b, float radius);
Shape polygon(std::vector<Vec> points);
// The part of the plane below the curve y = top(x) for x0 <= x <= x1, down to
// y = bottom (y grows downwards).
Shape below_curve(std::function<float(float)> top, float x0, float x1, float bottom);
Shape unite(Shape a, Shape b);
// Like unite, but blends the two outlines over a band of about `k` pixels.
Shape blend(Shape a, Shape b, float k);
Shape intersect(Shape a, Shape b);
Shape subtract(Shape a, Shape b);
Shape grow(Shape s, float by);

struct Stop {
  float at;
  Color color;
};

using Paint = std::function<Color(Vec)>;

Paint solid(Color c);
Paint linear_gradient(Vec from, Vec to, std::vector<Stop> stops);
Paint radial_gradient(Vec centre, float radius, std::vector<Stop> stops);

class Canvas {
 public:
  Canvas(int width, int height, Color background);

  int width() const { return width_; }
  int height() const { return height_; }

  // Paints `paint` over the pixels inside `shape`.
  void fill(const Shape& shape, const Paint& paint, float softness = 1);
  void fill(const Shape& shape, Color color, float softness = 1) { fill(shape, solid(color), softness); }
  // Paints over the whole canvas.
  void wash(const Paint& paint);
  // Adds light (screen blending) that fades from `color` at the centre to
  // nothing at `radius`.
  void glow(Vec centre, Vec radii, Color color);

  // Copies `other` onto this canvas with its top left corner at (x, y).
  void paste(const Canvas& other, int x, int y);

  // Gives fully transparent pixels the colour of their nearest visible
  // neighbours, so that linear filtering at the outline does not pull in a
  // dark fringe from the invisible pixels.
  void bleed_into_transparent();

  // 8-bit rows, top to bottom, 3 (RGB) or 4 (RGBA) channels.
  std::vector<std::uint8_t> bytes(int channels) const;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  void over(int x, int y, Color c, float coverage);

  int width_;
  int height_;
  std::vector<Color> pixels_;
};

}  // namespace snakko::pictures
