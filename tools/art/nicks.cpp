#include "canvas.hpp"
#include "pictures.hpp"

#include <cmath>
#include <numbers>

namespace snakko::pictures {

namespace {

// Each portrait is shown as a circle 31 to 38 pixels across, about a
// seventeenth of its size here: shapes are big, details no smaller than a
// shown pixel or two, and edges ramp over a few pixels.
constexpr int TILE = 627;
constexpr float S = TILE;
constexpr float SOFT = 5;

// Figures are laid out in fractions of the tile, then enlarged about its
// centre so the faces fill more of the small circle (the shoulders may run
// out of it).
constexpr float ZOOM = 1.1f;

Vec at(float x, float y) { return {((x - 0.5f) * ZOOM + 0.5f) * S, ((y - 0.5f) * ZOOM + 0.5f) * S}; }
float size(float r) { return r * ZOOM * S; }
Vec sizes(float rx, float ry) { return {size(rx), size(ry)}; }
Box box(float x0, float y0, float x1, float y1) {
  const Vec a = at(x0, y0);
  const Vec b = at(x1, y1);
  return {a.x, a.y, b.x, b.y};
}
Shape disc(float x, float y, float r) { return circle(at(x, y), size(r)); }
Shape oval(float x, float y, float rx, float ry) { return ellipse(at(x, y), sizes(rx, ry)); }
Shape rect(float x0, float y0, float x1, float y1, float r) { return rounded_rect(box(x0, y0, x1, y1), size(r)); }
// A rounded rectangle by its centre and half sizes, for pairs mirrored
// about the middle of the face.
Shape rect_around(float x, float y, float half_w, float half_h, float r) {
  return rect(x - half_w, y - half_h, x + half_w, y + half_h, r);
}
constexpr float SIDES[] = {-1.0f, 1.0f};
Shape above(float y) { return rect(-1, -1, 2, y, 0); }
Shape under(float y) { return rect(-1, y, 2, 2, 0); }
Paint vertical(float y0, float y1, Color top, Color bottom) {
  return linear_gradient(at(0, y0), at(0, y1), {{0.0f, top}, {1.0f, bottom}});
}

struct Look {
  Color background_centre;
  Color background_edge;
  Color skin;
  Color skin_shade;
  Color top;
  Color top_shade;
};

// A tile with its background: a soft light behind the head.
Canvas start_portrait(const Look& look) {
  Canvas c(TILE, TILE, look.background_edge);
  c.wash(radial_gradient(at(0.5f, 0.4f), size(0.72f), {{0.0f, look.background_centre}, {1.0f, look.background_edge}}));
  return c;
}

void draw_shoulders(Canvas& c, const Look& look) {
  c.fill(rect(0.45f, 0.56f, 0.55f, 0.82f, 0.04f), look.skin_shade, SOFT);
  c.fill(rect(0.17f, 0.76f, 0.83f, 1.3f, 0.2f), vertical(0.76f, 1.0f, look.top, look.top_shade), SOFT);
  // A round neckline.
  c.fill(intersect(oval(0.5f, 0.76f, 0.1f, 0.07f), under(0.76f)), look.skin_shade, SOFT);
}

// Shoulders, neck, ears and the bare face.
void draw_figure(Canvas& c, const Look& look) {
  draw_shoulders(c, look);
  for (const float side : SIDES) c.fill(disc(0.5f + side * 0.165f, 0.49f, 0.042f), look.skin_shade, SOFT);
  c.fill(oval(0.5f, 0.47f, 0.165f, 0.195f), vertical(0.3f, 0.66f, look.skin, mix(look.skin, look.skin_shade, 0.5f)),
         SOFT);
}

void draw_eyes(Canvas& c, float y) {
  for (const float side : SIDES) c.fill(oval(0.5f + side * 0.065f, y, 0.024f, 0.032f), rgb(0x2A1E3A), SOFT);
}

// Eyes, blushing cheeks and an open smile.
void draw_features(Canvas& c) {
  draw_eyes(c, 0.465f);
  for (const float side : SIDES) c.fill(disc(0.5f + side * 0.095f, 0.54f, 0.034f), rgb(0xFF909D, 0.4f), SOFT * 3);
  c.fill(intersect(disc(0.5f, 0.535f, 0.062f), under(0.535f)), rgb(0x7A2D45), SOFT);
}

// The own avatar: headphones on, in the accent colours.
Canvas draw_own() {
  const Look look{rgb(0x9468D6), rgb(0x5A3794), rgb(0xF6CDB3), rgb(0xDDA58C), rgb(0xC899FF), rgb(0x9B6BDA)};
  Canvas c = start_portrait(look);
  draw_figure(c, look);
  draw_features(c);
  const Color hair = rgb(0x2D2142);
  // Swept to one side: the hairline is an arc that rises to the right.
  c.fill(intersect(subtract(oval(0.5f, 0.43f, 0.185f, 0.185f), oval(0.6f, 0.56f, 0.25f, 0.2f)), above(0.47f)), hair,
         SOFT);
  const Color phones = rgb(0x77E5A9);
  const Color phones_shade = rgb(0x3FA877);
  c.fill(intersect(subtract(disc(0.5f, 0.47f, 0.225f), disc(0.5f, 0.47f, 0.19f)), above(0.47f)), phones, SOFT);
  for (const float side : SIDES) {
    c.fill(rect_around(0.5f + side * 0.18f, 0.495f, 0.035f, 0.075f, 0.035f), phones_shade, SOFT);
    c.fill(rect_around(0.5f + side * 0.21f, 0.495f, 0.025f, 0.065f, 0.025f), phones, SOFT);
  }
  return c;
}

// Q, the service bot: a friendly robot in Q's cyan.
Canvas draw_bot() {
  Canvas c(TILE, TILE, rgb(0x3FB2D6));
  c.wash(radial_gradient(at(0.5f, 0.4f), size(0.72f), {{0.0f, rgb(0xA6ECFA)}, {1.0f, rgb(0x36A8D0)}}));
  const Color metal = rgb(0xF6F2FF);
  const Color metal_shade = rgb(0xCFC4E6);
  const Color purple = rgb(0x6D44AE);
  const Color glass = rgb(0x69D7F2);

  c.fill(rect(0.17f, 0.76f, 0.83f, 1.3f, 0.2f), vertical(0.76f, 1.0f, rgb(0x8258C6), rgb(0x5A3796)), SOFT);
  c.fill(rect(0.43f, 0.64f, 0.57f, 0.78f, 0.02f), rgb(0x9E92BC), SOFT);
  c.fill(disc(0.5f, 0.87f, 0.048f), rgb(0x77E5A9), SOFT);
  c.glow(at(0.5f, 0.87f), sizes(0.1f, 0.1f), rgb(0x77E5A9, 0.6f));

  c.fill(capsule(at(0.5f, 0.24f), at(0.5f, 0.13f), size(0.018f)), metal_shade, SOFT);
  c.glow(at(0.5f, 0.115f), sizes(0.1f, 0.1f), rgb(0xFF93E1, 0.7f));
  c.fill(disc(0.5f, 0.115f, 0.05f), rgb(0xFF93E1), SOFT);

  for (const float side : SIDES) c.fill(rect_around(0.5f + side * 0.2775f, 0.45f, 0.0375f, 0.08f, 0.025f), purple, SOFT);
  c.fill(rect(0.235f, 0.22f, 0.765f, 0.67f, 0.12f), vertical(0.22f, 0.67f, metal, metal_shade), SOFT);
  c.fill(rect(0.295f, 0.295f, 0.705f, 0.59f, 0.085f), vertical(0.3f, 0.59f, rgb(0x2B2340), rgb(0x15111F)), SOFT);

  for (const float side : SIDES) {
    c.glow(at(0.5f + side * 0.09f, 0.42f), sizes(0.09f, 0.09f), with_alpha(glass, 0.5f));
    c.fill(oval(0.5f + side * 0.09f, 0.42f, 0.045f, 0.055f), glass, SOFT);
  }
  c.fill(intersect(subtract(disc(0.5f, 0.45f, 0.095f), disc(0.5f, 0.45f, 0.06f)), under(0.49f)), glass, SOFT);
  return c;
}

// Someone else: a beard and a knitted hat with a bobble.
Canvas draw_sailor() {
  const Look look{rgb(0xA9F2CB), rgb(0x45BF85), rgb(0xF3C3A3), rgb(0xD49878), rgb(0xF9B778), rgb(0xD98C4E)};
  Canvas c = start_portrait(look);
  draw_figure(c, look);
  const Color beard = rgb(0x6B4634);
  c.fill(intersect(oval(0.5f, 0.52f, 0.172f, 0.16f), under(0.5f)), beard, SOFT);
  draw_eyes(c, 0.455f);
  // A grin with teeth under a moustache.
  const Shape mouth = intersect(disc(0.5f, 0.552f, 0.064f), under(0.552f));
  c.fill(mouth, rgb(0x5A1F33), SOFT);
  c.fill(intersect(mouth, above(0.582f)), rgb(0xFFF3EE), SOFT);
  c.fill(blend(oval(0.462f, 0.535f, 0.06f, 0.024f), oval(0.538f, 0.535f, 0.06f, 0.024f), size(0.02f)),
         rgb(0x553626), SOFT);

  const Color hat = rgb(0xFF909D);
  const Color hat_shade = rgb(0xD9667A);
  c.fill(intersect(oval(0.5f, 0.40f, 0.19f, 0.19f), above(0.38f)), vertical(0.2f, 0.4f, hat, hat_shade), SOFT);
  for (const float x : {0.40f, 0.5f, 0.6f}) {
    c.fill(intersect(capsule(at(x, 0.24f), at(x, 0.37f), size(0.012f)), oval(0.5f, 0.40f, 0.19f, 0.19f)),
           rgb(0xC4566C, 0.6f), SOFT);
  }
  c.fill(rect(0.30f, 0.33f, 0.70f, 0.42f, 0.045f), vertical(0.33f, 0.42f, rgb(0xF27D8E), rgb(0xC4566C)), SOFT);
  c.fill(disc(0.5f, 0.2f, 0.06f), rgb(0xFFE3E6), SOFT);
  return c;
}

// Someone else: a cloud of curls and bright earrings.
Canvas draw_curls() {
  const Look look{rgb(0xFFD9AC), rgb(0xE8935A), rgb(0xC68A66), rgb(0xA06A4C), rgb(0x7D52C4), rgb(0x5A3796)};
  Canvas c = start_portrait(look);
  const Color hair = rgb(0x3A2240);
  Shape curls = oval(0.5f, 0.45f, 0.2f, 0.22f);
  for (int i = 0; i < 14; ++i) {
    const float a = static_cast<float>(i) / 14 * 2 * std::numbers::pi_v<float>;
    curls = unite(std::move(curls), disc(0.5f + 0.215f * std::cos(a), 0.44f + 0.2f * std::sin(a), 0.075f));
  }
  c.fill(intersect(std::move(curls), above(0.64f)), hair, SOFT);
  draw_figure(c, look);
  draw_features(c);
  Shape fringe = oval(0.5f, 0.33f, 0.15f, 0.07f);
  for (const float x : {0.38f, 0.46f, 0.54f, 0.62f}) fringe = unite(std::move(fringe), disc(x, 0.345f, 0.045f));
  c.fill(fringe, hair, SOFT);
  for (const float side : SIDES) c.fill(disc(0.5f + side * 0.165f, 0.56f, 0.026f), rgb(0x77E5A9), SOFT);
  return c;
}

}  // namespace

Picture draw_nicks() {
  Canvas sheet(2 * TILE, 2 * TILE, rgb(0x221C2F));
  sheet.paste(draw_own(), 0, 0);
  sheet.paste(draw_bot(), TILE, 0);
  sheet.paste(draw_sailor(), 0, TILE);
  sheet.paste(draw_curls(), TILE, TILE);
  return {2 * TILE, 2 * TILE, 3, sheet.bytes(3)};
}

}  // namespace snakko::pictures
