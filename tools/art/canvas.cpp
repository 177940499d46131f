/*
 * Builds shapes and paints as closures and samples them pixel by pixel into a buffer of float
 * colours. Combining shapes moves their distance functions into a new one and works out a matching
 * box. Canvas::fill takes its loop range from the box, coverage from the distance and colour from
 * the paint, then blends through over(). The box has to hold the whole shape, because pixels well
 * outside it are never tested. Later calls paint on top of earlier ones, and bytes() converts the
 * result.
 */
#include "canvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace snakko::pictures {

namespace {

float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

float ramp(float t) { return std::clamp(t, 0.0f, 1.0f); }

Box join(Box a, Box b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box meet(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Box widen(Box b, float by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

// Colour at position t (0 to 1) along a list of stops sorted by `at`.
Color along(const std::vector<Stop>& stops, float t) {
  // Needs at least one stop. Positions outside the list hold the end colours, so t may lie outside
  // 0 to 1. Two stops at the same position make a hard edge: with stops at 0, 0.5, 0.5 and 1, t =
  // 0.5 takes the first of the pair and anything above it blends from the second.
  if (t <= stops.front().at) return stops.front().color;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].at) {
      const float span = stops[i].at - stops[i - 1].at;
      return mix(stops[i - 1].color, stops[i].color, span > 0 ? (t - stops[i - 1].at) / span : 1);
    }
  }
  return stops.back().color;
}

}  // namespace

float length(Vec v) { return std::sqrt(dot(v, v)); }

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color with_alpha(Color c, float alpha) { return {c.r, c.g, c.b, alpha}; }

Shape circle(Vec centre, float radius) {
  return {[=](Vec p) { return length(p - centre) - radius; },
          {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius}};
}

Shape ellipse(Vec centre, Vec radii) {
  // The implicit function divided by its gradient's length: exact on the
  // outline, which is all the coverage ramp needs.
  return {[=](Vec p) {
            const Vec q{(p.x - centre.x) / radii.x, (p.y - centre.y) / radii.y};
            const float k = length(q);
            // At the centre the gradient has no direction and k would be a zero divisor, so the
            // depth there is given directly as the shorter radius.
            if (k < 1e-4f) return -std::min(radii.x, radii.y);
            const Vec g{q.x / (k * radii.x), q.y / (k * radii.y)};
            // With radii (4, 2) and a point 8 right of the centre, k is 2 and g is (0.25, 0),
            // which gives (2 - 1) / 0.25 = 4.
            return (k - 1) / length(g);
          },
          {centre.x - radii.x, centre.y - radii.y, centre.x + radii.x, centre.y + radii.y}};
}

Shape rounded_rect(Box box, float radius) {
  const Vec centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
  const Vec half{(box.x1 - box.x0) / 2, (box.y1 - box.y0) / 2};
  radius = std::min({radius, half.x, half.y});
  return {[=](Vec p) {
            // Symmetry folds the point into one quadrant, measured from the centre of the corner
            // arc. For a 10 by 10 box with radius 2, a point 7 right of the centre gives q = (4,
            // -3) and a distance of 4 - 2 = 2; the centre gives -3 - 2 = -5.
            const Vec q{std::abs(p.x - centre.x) - half.x + radius, std::abs(p.y - centre.y) - half.y + radius};
            const Vec outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
            return length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
          },
          box};
}

Shape capsule(Vec a, Vec b, float radius) {
  return {[=](Vec p) {
            const Vec pa = p - a;
            const Vec ba = b - a;
            // h is the nearest position along the segment, clamped so that the ends become round
            // caps. The two points must differ, as their squared distance is the divisor.
            const float h = ramp(dot(pa, ba) / dot(ba, ba));
            return length(pa - ba * h) - radius;
          },
          {std::min(a.x, b.x) - radius, std::min(a.y, b.y) - radius, std::max(a.x, b.x) + radius,
           std::max(a.y, b.y) + radius}};
}

Shape polygon(std::vector<Vec> points) {
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Vec v : points) box = join(box, {v.x, v.y, v.x, v.y});
  return {[points = std::move(points)](Vec p) {
            // Nearest edge for the distance, crossings for the sign.
            float nearest = dot(p - points[0], p - points[0]);
            float sign = 1;
            // j trails i and starts at the last point, so the outline closes itself. Distances
            // stay squared until the single root at the end.
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
              const Vec e = points[j] - points[i];
              const Vec w = p - points[i];
              const Vec b = w - e * ramp(dot(w, e) / dot(e, e));
              nearest = std::min(nearest, dot(b, b));
              const bool c1 = p.y >= points[i].y;
              const bool c2 = p.y < points[j].y;
              const bool c3 = e.x * w.y > e.y * w.x;
              // Each edge that a horizontal ray from p crosses flips the sign, so an odd count
              // means inside. Taking one end with >= and the other with < keeps a corner shared by
              // two edges from counting twice.
              if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
            }
            return sign * std::sqrt(nearest);
          },
          box};
}

Shape below_curve(std::function<float(float)> top, float x0, float x1, float bottom) {
  float highest = bottom;
  // The top of the box is found by sampling the curve once per pixel. x0 and x1 go into the box
  // alone: the distance ignores them, so the sides get no soft edge of their own.
  for (float x = x0; x <= x1; x += 1) highest = std::min(highest, top(x));
  return {[top = std::move(top), bottom](Vec p) {
            // Vertical distance scaled by the slope approximates the distance
            // to the curve; the floor is a plain edge.
            const float slope = (top(p.x + 0.5f) - top(p.x - 0.5f));
            const float to_curve = (top(p.x) - p.y) / std::sqrt(1 + slope * slope);
            return std::max(to_curve, p.y - bottom);
          },
          {x0, highest, x1, bottom}};
}

Shape unite(Shape a, Shape b) {
  const Box box = join(a.bounds, b.bounds);
  return {[a = std::move(a.distance), b = std::move(b.distance)](Vec p) { return std::min(a(p), b(p)); }, box};
}

Shape blend(Shape a, Shape b, float k) {
  const Box box = widen(join(a.bounds, b.bounds), k);
  return {[a = std::move(a.distance), b = std::move(b.distance), k](Vec p) {
            const float da = a(p);
            const float db = b(p);
            // Where the distances differ by k or more, h is 0 or 1 and the smaller one is returned
            // unchanged. Where they are equal, h is 0.5 and the result drops by k / 4, so with k =
            // 4 the joint swells by one pixel. k must not be zero.
            const float h = ramp(0.5f + 0.5f * (db - da) / k);
            return db + (da - db) * h - k * h * (1 - h);
          },
          box};
}

Shape intersect(Shape a, Shape b) {
  const Box box = meet(a.bounds, b.bounds);
  return {[a = std::move(a.distance), b = std::move(b.distance)](Vec p) { return std::max(a(p), b(p)); }, box};
}

Shape subtract(Shape a, Shape b) {
  // Cutting never enlarges `a`, so its box still fits. The box of `b` plays no part: `b` cuts
  // wherever its distance is negative.
  const Box box = a.bounds;
  return {[a = std::move(a.distance), b = std::move(b.distance)](Vec p) { return std::max(a(p), -b(p)); }, box};
}

Shape grow(Shape s, float by) {
  const Box box = widen(s.bounds, by);
  return {[d = std::move(s.distance), by](Vec p) { return d(p) - by; }, box};
}

Paint solid(Color c) {
  return [c](Vec) { return c; };
}

Paint linear_gradient(Vec from, Vec to, std::vector<Stop> stops) {
  const Vec axis = to - from;
  const float span = dot(axis, axis);
  // Projects p onto the axis: from y = 100 to y = 300, a point at y = 150 gives 50 * 200 / 40000 =
  // 0.25. The end points must differ.
  return [=, stops = std::move(stops)](Vec p) { return along(stops, dot(p - from, axis) / span); };
}

Paint radial_gradient(Vec centre, float radius, std::vector<Stop> stops) {
  return [=, stops = std::move(stops)](Vec p) { return along(stops, length(p - centre) / radius); };
}

Canvas::Canvas(int width, int height, Color background)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                              background) {}

void Canvas::over(int x, int y, Color c, float coverage) {
  Color& d = pixels_[index(x, y)];
  const float sa = c.a * coverage;
  // Besides saving work, this keeps `a` above zero for the division below. Over a fully
  // transparent pixel da is 0, so the new colour is taken whole and the hidden one does not tint
  // it. Callers clip x and y; nothing is checked here.
  if (sa <= 0) return;
  const float da = d.a * (1 - sa);
  const float a = sa + da;
  d = {(c.r * sa + d.r * da) / a, (c.g * sa + d.g * da) / a, (c.b * sa + d.b * da) / a, a};
}

void Canvas::fill(const Shape& shape, const Paint& paint, float softness) {
  // Coverage reaches softness / 2 beyond the outline, so the box is widened to leave room for the
  // ramp.
  const Box b = widen(shape.bounds, softness + 1);
  const int x0 = std::max(0, static_cast<int>(std::floor(b.x0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(b.y0)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(b.x1)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(b.y1)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Vec p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      // A one-pixel ramp is a box filter of the edge; wider ramps are eased
      // so that soft outlines have no visible start and end.
      float coverage = ramp(0.5f - shape.distance(p) / softness);
      if (coverage <= 0) continue;
      if (softness > 1) coverage = coverage * coverage * (3 - 2 * coverage);
      over(x, y, paint(p), coverage);
    }
  }
}

void Canvas::wash(const Paint& paint) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      over(x, y, paint({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f}), 1);
    }
  }
}

void Canvas::glow(Vec centre, Vec radii, Color color) {
  const int x0 = std::max(0, static_cast<int>(std::floor(centre.x - radii.x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(centre.y - radii.y)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(centre.x + radii.x)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(centre.y + radii.y)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Vec q{(static_cast<float>(x) + 0.5f - centre.x) / radii.x,
                  (static_cast<float>(y) + 0.5f - centre.y) / radii.y};
      const float t = length(q);
      if (t >= 1) continue;
      // The squared falloff flattens out at the rim, so the glow ends without a visible edge:
      // halfway out, an alpha of 0.8 leaves 0.2.
      const float f = color.a * (1 - t) * (1 - t);
      Color& d = pixels_[index(x, y)];
      // Screen blending keeps channels within 0 to 1: 0.5 lit by a full channel at f = 0.2 becomes
      // 1 - 0.5 * 0.8 = 0.6. The pixel's alpha is left alone.
      d.r = 1 - (1 - d.r) * (1 - color.r * f);
      d.g = 1 - (1 - d.g) * (1 - color.g * f);
      d.b = 1 - (1 - d.b) * (1 - color.b * f);
    }
  }
}

void Canvas::paste(const Canvas& other, int x, int y) {
  for (int row = 0; row < other.height_; ++row) {
    for (int col = 0; col < other.width_; ++col) {
      if (x + col >= 0 && x + col < width_ && y + row >= 0 && y + row < height_) {
        // Replaces the pixel, alpha included, instead of blending; parts that fall off the canvas
        // are skipped.
        pixels_[index(x + col, y + row)] = other.pixels_[other.index(col, row)];
      }
    }
  }
}

void Canvas::bleed_into_transparent() {
  std::vector<bool> known(pixels_.size());
  for (std::size_t i = 0; i < pixels_.size(); ++i) known[i] = pixels_[i].a > 0;
  // Each pass reaches one pixel further; a bounded number of passes covers
  // the whole canvas.
  for (int pass = 0; pass < width_ + height_; ++pass) {
    std::vector<std::size_t> reached;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (known[index(x, y)]) continue;
        Color sum{0, 0, 0, 0};
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_ || !known[index(nx, ny)]) continue;
            const Color c = pixels_[index(nx, ny)];
            sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, 0};
            ++n;
          }
        }
        if (n == 0) continue;
        const float k = 1.0f / static_cast<float>(n);
        // Alpha stays 0, so the pixel remains invisible and only its stored colour changes.
        pixels_[index(x, y)] = {sum.r * k, sum.g * k, sum.b * k, 0};
        reached.push_back(index(x, y));
      }
    }
    if (reached.empty()) break;
    // Marked only after the pass, so that pixels filled in the same pass do not feed each other
    // and smear colour in scan order. A canvas with nothing visible reaches no pixel and stops at
    // once.
    for (const std::size_t i : reached) known[i] = true;
  }
}

std::vector<std::uint8_t> Canvas::bytes(int channels) const {
  std::vector<std::uint8_t> out;
  out.reserve(pixels_.size() * static_cast<std::size_t>(channels));
  // Clamping comes before the conversion, so out-of-range values cannot wrap around; 0.5 becomes
  // 127.5 and rounds to 128.
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  for (const Color& c : pixels_) {
    out.push_back(byte(c.r));
    out.push_back(byte(c.g));
    out.push_back(byte(c.b));
    if (channels == 4) out.push_back(byte(c.a));
  }
  return out;
}

}  // namespace snakko::pictures
