#include "canvas.hpp"
#include "pictures.hpp"

#include <algorithm>
#include <cmath>

namespace snakko::pictures {

namespace {

constexpr int WIDTH = 2172;
constexpr int HEIGHT = 724;
constexpr float W = WIDTH;
constexpr float H = HEIGHT;
// The banner is shown 101 pixels high, so one shown pixel covers about seven
// of these; edges ramp over that much so nearest sampling never stair-steps.
constexpr float SOFT = H / 101;
constexpr float HORIZON = 0.585f * H;
constexpr Vec SUN{965, HORIZON - 16};
constexpr float LIGHTHOUSE_X = 1345;

// A fixed sequence of numbers in [0, 1): the same picture on every machine.
float scatter(unsigned i) {
  i ^= i >> 16;
  i *= 0x7feb352dU;
  i ^= i >> 15;
  i *= 0x846ca68bU;
  i ^= i >> 16;
  return static_cast<float>(i & 0xffffff) / 16777216.0f;
}

float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

void draw_sky(Canvas& c) {
  c.wash(linear_gradient({0, 0}, {0, HORIZON}, {{0.00f, rgb(0x1E1634)},
                                                 {0.22f, rgb(0x34245E)},
                                                 {0.48f, rgb(0x623C94)},
                                                 {0.70f, rgb(0xA55CA4)},
                                                 {0.86f, rgb(0xDE7F98)},
                                                 {1.00f, rgb(0xF7AE86)}}));
  c.glow({SUN.x, HORIZON}, {1250, 430}, rgb(0xFF93E1, 0.22f));
  c.glow({SUN.x, HORIZON}, {620, 230}, rgb(0xFFB98A, 0.55f));
  c.glow(SUN, {170, 150}, rgb(0xFFE2B0, 0.7f));
  c.fill(circle(SUN, 44), rgb(0xFFEBC9), SOFT * 0.6f);
}

// A flat evening cloud: a long lens with a few swellings along its top, lit
// from below by the low sun.
void draw_cloud(Canvas& c, Vec centre, float length, float thickness, float warmth, unsigned seed) {
  Shape cloud = ellipse(centre, {length, thickness});
  for (unsigned i = 0; i < 3; ++i) {
    const float along = (scatter(seed + i) - 0.5f) * 1.1f * length;
    const float fade = 1 - std::abs(along) / length;
    cloud = blend(std::move(cloud),
                  ellipse({centre.x + along, centre.y - thickness * 0.45f},
                          {length * (0.18f + 0.14f * scatter(seed + i + 7)), thickness * (0.7f + 0.6f * fade)}),
                  thickness * 0.8f);
  }
  const Color top = mix(rgb(0x4A3275, 0.7f), rgb(0x9A5A9E, 0.75f), warmth);
  const Color lit = mix(rgb(0xC899FF, 0.8f), rgb(0xFFBFA0, 0.9f), warmth);
  c.fill(cloud, linear_gradient({0, centre.y - 2 * thickness}, {0, centre.y + thickness}, {{0.2f, top}, {1.0f, lit}}),
         SOFT * 1.4f);
}

void draw_clouds(Canvas& c) {
  struct Cloud {
    float x, y, length, thickness, warmth;
  };
  const Cloud clouds[] = {
      {430, 150, 400, 17, 0.15f},  {1560, 128, 520, 20, 0.1f},   {1130, 222, 400, 15, 0.45f},
      {650, 272, 310, 12, 0.7f},   {1820, 270, 340, 13, 0.55f},  {250, 322, 250, 10, 0.8f},
      {1400, 340, 230, 9, 0.9f},
  };
  unsigned seed = 500;
  for (const Cloud& k : clouds) draw_cloud(c, {k.x, k.y}, k.length, k.thickness, k.warmth, seed += 10);
}

// Height of the chalk cliff above the horizon on the left.
float cliff_top(float x) {
  const float height = 150 * (1 - smoothstep(250, 820, x)) + 10 * std::sin(x / 57) * (1 - smoothstep(500, 820, x));
  return HORIZON - std::max(height, 0.0f) + 1;
}

void draw_cliffs(Canvas& c) {
  const Shape cliff = below_curve(cliff_top, 0, 860, HORIZON + 2);
  c.fill(cliff, linear_gradient({0, HORIZON - 160}, {0, HORIZON}, {{0.0f, rgb(0xD8BFE4)}, {1.0f, rgb(0xB08DBF)}}),
         SOFT);
  // Streaks washed down the chalk: wedges fading out towards the beach.
  for (unsigned i = 0; i < 12; ++i) {
    const float x = 20 + static_cast<float>(i) * 62 + scatter(i) * 40;
    const float top = cliff_top(x) + 22;
    const float half = 7 + 9 * scatter(i + 20);
    const float lean = (scatter(i + 30) - 0.5f) * 30;
    c.fill(intersect(polygon({{x - half, top}, {x + half, top}, {x + lean + 3, HORIZON}, {x + lean - 3, HORIZON}}), cliff),
           linear_gradient({0, top}, {0, HORIZON},
                           {{0.0f, rgb(0x7E5E95, 0.16f + 0.14f * scatter(i + 40))}, {1.0f, rgb(0x7E5E95, 0.0f)}}),
           SOFT * 1.5f);
  }
  // Trees and grass along the top edge.
  const Shape cap = subtract(cliff, below_curve([](float x) { return cliff_top(x) + 24 + 6 * std::sin(x / 23); }, 0,
                                                860, HORIZON + 2));
  c.fill(cap, rgb(0x3A2B55), SOFT);
  c.fill(rounded_rect({0, HORIZON - 3, 860, HORIZON + 3}, 3), rgb(0x8B6A9E, 0.7f), SOFT);
}

void draw_sea(Canvas& c) {
  const Shape sea = rounded_rect({-20, HORIZON, W + 20, H + 20}, 0);
  c.fill(sea, linear_gradient({0, HORIZON}, {0, H}, {{0.00f, rgb(0xDC93A6)},
                                                       {0.12f, rgb(0xA872AE)},
                                                       {0.40f, rgb(0x5E4387)},
                                                       {1.00f, rgb(0x2B2148)}}),
         2);
  c.glow({SUN.x, HORIZON + 20}, {430, 110}, rgb(0xFFB98A, 0.45f));
  // Long swells: faint lighter bands, thicker towards the shore.
  for (unsigned i = 0; i < 26; ++i) {
    const float depth = static_cast<float>(i) / 26;
    const float y = HORIZON + 14 + depth * depth * 260;
    const float x = scatter(i * 3) * W;
    const float half = 160 + 260 * scatter(i * 3 + 1);
    const float thick = 3 + 5 * depth;
    c.fill(capsule({x - half, y}, {x + half, y}, thick), rgb(0xE8B6D6, 0.10f + 0.06f * scatter(i * 3 + 2)), SOFT);
  }
  // The sun's path on the water: short streaks near the horizon, longer,
  // looser and fainter towards the shore.
  c.glow({SUN.x, HORIZON + 110}, {190, 200}, rgb(0xFFC89A, 0.3f));
  for (unsigned i = 0; i < 24; ++i) {
    const float t = static_cast<float>(i) / 23;
    const float y = HORIZON + 7 + std::pow(t, 1.5f) * 245 + 6 * scatter(i + 100);
    const float half = (45 + 150 * t) * (0.55f + 0.6f * scatter(i + 200));
    const float x = SUN.x + (scatter(i + 300) - 0.5f) * (30 + 120 * t);
    const float thick = 3.5f + 2.5f * t;
    c.fill(capsule({x - half, y}, {x + half, y}, thick), rgb(0xFFDDB4, (0.8f - 0.45f * t) * (0.7f + 0.3f * scatter(i + 400))),
           SOFT);
  }
}

// A small sail between the sun and the lighthouse.
void draw_boat(Canvas& c) {
  const Vec keel{1150, HORIZON + 22};
  c.fill(capsule({keel.x - 30, keel.y + 16}, {keel.x + 30, keel.y + 16}, 4), rgb(0xE8A8B8, 0.3f), SOFT);
  c.fill(polygon({{keel.x - 30, keel.y - 6}, {keel.x + 30, keel.y - 6}, {keel.x + 20, keel.y + 6}, {keel.x - 20, keel.y + 6}}),
         rgb(0x3A2B58), SOFT);
  c.fill(polygon({{keel.x - 2, keel.y - 62}, {keel.x - 2, keel.y - 10}, {keel.x - 32, keel.y - 10}}),
         linear_gradient({keel.x - 32, 0}, {keel.x, 0}, {{0.0f, rgb(0xFFEDE6)}, {1.0f, rgb(0xE4C4D8)}}), SOFT);
  c.fill(polygon({{keel.x + 3, keel.y - 54}, {keel.x + 3, keel.y - 10}, {keel.x + 26, keel.y - 10}}),
         linear_gradient({keel.x, 0}, {keel.x + 26, 0}, {{0.0f, rgb(0xD9B9D6)}, {1.0f, rgb(0xA88CBC)}}), SOFT);
}

float headland_top(float x) {
  const float rise = smoothstep(1120, 1330, x);
  return HORIZON - 56 * rise - 7 * std::sin(x / 90) * rise + 1;
}

void draw_lighthouse(Canvas& c) {
  const float ground = headland_top(LIGHTHOUSE_X) + 6;
  const float top = ground - 165;
  const float base_half = 29;
  const float top_half = 20;
  const float x = LIGHTHOUSE_X;

  c.glow({x, top - 20}, {260, 220}, rgb(0xFFD9A0, 0.45f));
  // The beam, fading out to the right.
  c.fill(polygon({{x, top - 30}, {W + 40, top - 150}, {W + 40, top + 40}, {x, top - 12}}),
         linear_gradient({x, 0}, {W, 0}, {{0.0f, rgb(0xFFE4B8, 0.42f)}, {1.0f, rgb(0xFFE4B8, 0.0f)}}), SOFT * 3);

  // Sunlight comes from the left: the left half is lit, the right in shade.
  const Paint white = linear_gradient({x - base_half, 0}, {x + base_half, 0},
                                      {{0.0f, rgb(0xFFF3F2)}, {0.45f, rgb(0xEBDCEC)}, {1.0f, rgb(0x9C88BC)}});
  const Paint red = linear_gradient({x - base_half, 0}, {x + base_half, 0},
                                    {{0.0f, rgb(0xF2808C)}, {0.45f, rgb(0xD0606F)}, {1.0f, rgb(0x84395A)}});
  const Shape tower =
      polygon({{x - base_half, ground}, {x - top_half, top}, {x + top_half, top}, {x + base_half, ground}});
  c.fill(tower, white, SOFT);
  const auto band = [&](float from, float to) {
    return intersect(tower, rounded_rect({x - 60, top + from, x + 60, top + to}, 0));
  };
  c.fill(band(0, 40), red, SOFT);
  c.fill(band(88, 120), red, SOFT);

  c.fill(rounded_rect({x - 34, top - 10, x + 34, top + 4}, 4), rgb(0x2A2140), SOFT);
  c.fill(rounded_rect({x - 17, top - 44, x + 17, top - 10}, 2), rgb(0xFFE9B0), SOFT);
  c.fill(rounded_rect({x - 3, top - 44, x + 3, top - 10}, 0), rgb(0xD9A66A, 0.5f), SOFT);
  c.fill(intersect(ellipse({x, top - 44}, {23, 22}), rounded_rect({x - 30, top - 70, x + 30, top - 44}, 0)),
         rgb(0x8A3655), SOFT);
  c.glow({x, top - 27}, {70, 60}, rgb(0xFFF0C8, 0.8f));

  // The keeper's house.
  const float hx = x + 95;
  const float hy = headland_top(hx) + 8;
  c.fill(rounded_rect({hx - 50, hy - 46, hx + 50, hy}, 0),
         linear_gradient({hx - 50, 0}, {hx + 50, 0}, {{0.0f, rgb(0xF4E6EE)}, {1.0f, rgb(0xA08DBD)}}), SOFT);
  c.fill(polygon({{hx - 60, hy - 44}, {hx - 36, hy - 82}, {hx + 36, hy - 82}, {hx + 60, hy - 44}}),
         linear_gradient({hx - 60, 0}, {hx + 60, 0}, {{0.0f, rgb(0xD46A72)}, {1.0f, rgb(0x7E3452)}}), SOFT);
  c.fill(rounded_rect({hx - 30, hy - 34, hx - 12, hy - 16}, 2), rgb(0xFFD58A), SOFT);
  c.fill(rounded_rect({hx + 12, hy - 34, hx + 30, hy - 16}, 2), rgb(0xFFD58A), SOFT);
}

void draw_headland(Canvas& c) {
  const Shape land = below_curve(headland_top, 1100, W + 20, HORIZON + 2);
  c.fill(land, linear_gradient({0, HORIZON - 90}, {0, HORIZON}, {{0.0f, rgb(0x4B3868)}, {1.0f, rgb(0x3A2B58)}}),
         SOFT);
  // Light catching the crest, which faces the sun.
  c.fill(subtract(land, below_curve([](float x) { return headland_top(x) + 9; }, 1100, W + 20, HORIZON + 2)),
         rgb(0xE39AAE, 0.45f), SOFT);
}

// The dunes on either side sink below the picture towards the middle, where
// the beach shows.
float dune_left_top(float x) {
  return 0.68f * H + 0.14f * H * smoothstep(120, 880, x) - 18 * std::sin(x / 110) * (1 - smoothstep(300, 880, x)) +
         0.3f * H * smoothstep(800, 1150, x);
}

float dune_right_top(float x) {
  return 0.77f * H - 0.09f * H * smoothstep(1480, 2000, x) + 10 * std::sin(x / 80) * smoothstep(1480, 1800, x) +
         0.3f * H * (1 - smoothstep(1180, 1540, x));
}

float front_top(float x) { return 0.9f * H + 12 * std::sin(x / 150) + 7 * std::sin(x / 61); }

float shore_y(float x) { return 0.80f * H + 14 * std::sin(x / 260) + 6 * std::sin(x / 97); }

void draw_tuft(Canvas& c, Vec base, float height, unsigned seed, Color color) {
  for (unsigned i = 0; i < 4; ++i) {
    const float spread = static_cast<float>(i) - 1.5f;
    const float lean = spread * 22 + (scatter(seed + i) - 0.5f) * 20;
    const float h = height * (0.7f + 0.3f * scatter(seed + i + 9));
    const float bx = base.x + spread * 9;
    c.fill(polygon({{bx - 12, base.y + 8}, {bx + lean * 0.6f, base.y - h * 0.6f}, {bx + lean, base.y - h},
                    {bx + lean * 0.6f + 5, base.y - h * 0.55f}, {bx + 12, base.y + 8}}),
           color, SOFT);
  }
}

void draw_shore(Canvas& c) {
  const Shape beach = below_curve(shore_y, -20, W + 20, H + 20);
  c.fill(beach, linear_gradient({0, 0.78f * H}, {0, H}, {{0.0f, rgb(0xC592AC)}, {0.55f, rgb(0x8A6390)}, {1.0f, rgb(0x4A3866)}}), SOFT);
  // The wash of the last wave.
  c.fill(subtract(below_curve([](float x) { return shore_y(x) - 7; }, -20, W + 20, H + 20),
                  below_curve([](float x) { return shore_y(x) + 5; }, -20, W + 20, H + 20)),
         rgb(0xFBE3EE, 0.55f), SOFT);

  const Color dune_far = rgb(0x3B2D56);
  const Color dune_near = rgb(0x241C35);
  c.fill(below_curve(dune_left_top, -20, 1200, H + 20),
         linear_gradient({0, 0.66f * H}, {0, H}, {{0.0f, dune_far}, {1.0f, dune_near}}), SOFT);
  c.fill(below_curve(dune_right_top, 1150, W + 20, H + 20),
         linear_gradient({0, 0.66f * H}, {0, H}, {{0.0f, dune_far}, {1.0f, dune_near}}), SOFT);
  // Rim light on the dune crests.
  c.fill(subtract(below_curve(dune_left_top, -20, 1200, H + 20),
                  below_curve([](float x) { return dune_left_top(x) + 8; }, -20, 1200, H + 20)),
         rgb(0xD68FB0, 0.4f), SOFT);
  c.fill(subtract(below_curve(dune_right_top, 1150, W + 20, H + 20),
                  below_curve([](float x) { return dune_right_top(x) + 8; }, 1150, W + 20, H + 20)),
         rgb(0xD68FB0, 0.35f), SOFT);

  // The nearest dune, in front of everything.
  c.fill(below_curve(front_top, -20, W + 20, H + 20),
         linear_gradient({0, 0.86f * H}, {0, H}, {{0.0f, rgb(0x2E2444)}, {1.0f, dune_near}}), SOFT);

  // Marram grass on the crests.
  const float left_tufts[] = {90, 300, 520};
  for (unsigned i = 0; i < 3; ++i) {
    const float x = left_tufts[i];
    draw_tuft(c, {x, dune_left_top(x) + 4}, 70 + 30 * scatter(i + 40), i * 17, dune_far);
  }
  const float right_tufts[] = {1650, 1880, 2080};
  for (unsigned i = 0; i < 3; ++i) {
    const float x = right_tufts[i];
    draw_tuft(c, {x, dune_right_top(x) + 4}, 60 + 30 * scatter(i + 60), i * 23 + 5, dune_far);
  }
}

}  // namespace

Picture draw_coast() {
  Canvas c(WIDTH, HEIGHT, rgb(0x15111F));
  draw_sky(c);
  draw_clouds(c);
  draw_cliffs(c);
  draw_sea(c);
  draw_boat(c);
  draw_headland(c);
  draw_lighthouse(c);
  draw_shore(c);
  return {WIDTH, HEIGHT, 3, c.bytes(3)};
}

}  // namespace snakko::pictures
