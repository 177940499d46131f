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
// Wider cells crop the top and bottom instead (a 424 wide cell keeps the
// middle 71 % of the height), so nothing that matters sits near those edges.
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

// A ridge line: the y of the land's top edge at x.
using Profile = float (*)(float x);

// Land under a ridge line, down to `bottom` (by default below the picture).
Shape land(Profile top, float x0, float x1, float bottom = H + 20) { return below_curve(top, x0, x1, bottom); }

// The strip of land within `depth` of its ridge line.
Shape crest(Profile top, float depth, float x0, float x1, float bottom = H + 20) {
  return subtract(land(top, x0, x1, bottom),
                  below_curve([top, depth](float x) { return top(x) + depth; }, x0, x1, bottom));
}

Paint vertical(float y0, float y1, std::vector<Stop> stops) {
  return linear_gradient({0, y0}, {0, y1}, std::move(stops));
}

Paint horizontal(float x0, float x1, std::vector<Stop> stops) {
  return linear_gradient({x0, 0}, {x1, 0}, std::move(stops));
}

// Land and sea, left to right: chalk cliffs, the open sea with the sun on it,
// a headland with a lighthouse, dunes and a beach in front.

float cliff_top(float x) {
  const float height = 150 * (1 - smoothstep(250, 820, x)) + 10 * std::sin(x / 57) * (1 - smoothstep(500, 820, x));
  return HORIZON - std::max(height, 0.0f) + 1;
}

float cliff_woods_bottom(float x) { return cliff_top(x) + 24 + 6 * std::sin(x / 23); }

float headland_top(float x) {
  const float rise = smoothstep(1120, 1330, x);
  return HORIZON - 56 * rise - 7 * std::sin(x / 90) * rise + 1;
}

float shore_top(float x) { return 0.80f * H + 14 * std::sin(x / 260) + 6 * std::sin(x / 97); }

// The side dunes sink below the picture towards the middle, where the beach
// shows between them.
float dune_left_top(float x) {
  return 0.68f * H + 0.14f * H * smoothstep(120, 880, x) - 18 * std::sin(x / 110) * (1 - smoothstep(300, 880, x)) +
         0.3f * H * smoothstep(800, 1150, x);
}

float dune_right_top(float x) {
  return 0.77f * H - 0.09f * H * smoothstep(1480, 2000, x) + 10 * std::sin(x / 80) * smoothstep(1480, 1800, x) +
         0.3f * H * (1 - smoothstep(1180, 1540, x));
}

float front_dune_top(float x) { return 0.9f * H + 12 * std::sin(x / 150) + 7 * std::sin(x / 61); }

void draw_sky(Canvas& c) {
  c.wash(vertical(0, HORIZON, {{0.00f, rgb(0x1E1634)},
                               {0.22f, rgb(0x34245E)},
                               {0.48f, rgb(0x623C94)},
                               {0.70f, rgb(0xA55CA4)},
                               {0.86f, rgb(0xDE7F98)},
                               {1.00f, rgb(0xF7AE86)}}));
  // The first stars, only where the sky is already dark.
  for (unsigned i = 0; i < 11; ++i) {
    const Vec at{40 + scatter(i + 700) * (W - 80), 14 + std::pow(scatter(i + 800), 1.6f) * 140};
    c.fill(circle(at, 4 + 3 * scatter(i + 900)), rgb(0xF6F2FF, 0.3f + 0.45f * scatter(i + 950)), SOFT * 0.7f);
  }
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
  c.fill(cloud, vertical(centre.y - 2 * thickness, centre.y + thickness, {{0.2f, top}, {1.0f, lit}}), SOFT * 1.4f);
}

void draw_clouds(Canvas& c) {
  struct Cloud {
    float x, y, length, thickness, warmth;
  };
  const Cloud clouds[] = {
      {430, 150, 400, 17, 0.15f}, {1560, 128, 520, 20, 0.1f},  {1130, 222, 400, 15, 0.45f},
      {650, 272, 310, 12, 0.7f},  {1820, 270, 340, 13, 0.55f}, {250, 322, 250, 10, 0.8f},
      {1400, 340, 230, 9, 0.9f},
  };
  unsigned seed = 500;
  for (const Cloud& k : clouds) draw_cloud(c, {k.x, k.y}, k.length, k.thickness, k.warmth, seed += 10);
}

void draw_cliffs(Canvas& c) {
  const Shape cliff = land(cliff_top, 0, 860, HORIZON + 2);
  c.fill(cliff, vertical(HORIZON - 160, HORIZON, {{0.0f, rgb(0xD8BFE4)}, {1.0f, rgb(0xB08DBF)}}), SOFT);
  // Streaks washed down the chalk: wedges fading out towards the beach.
  for (unsigned i = 0; i < 12; ++i) {
    const float x = 20 + static_cast<float>(i) * 62 + scatter(i) * 40;
    const float top = cliff_top(x) + 22;
    const float half = 7 + 9 * scatter(i + 20);
    const float lean = (scatter(i + 30) - 0.5f) * 30;
    const Color shade = rgb(0x7E5E95, 0.16f + 0.14f * scatter(i + 40));
    c.fill(intersect(polygon({{x - half, top}, {x + half, top}, {x + lean + 3, HORIZON}, {x + lean - 3, HORIZON}}),
                     cliff),
           vertical(top, HORIZON, {{0.0f, shade}, {1.0f, with_alpha(shade, 0)}}), SOFT * 1.5f);
  }
  c.fill(subtract(cliff, land(cliff_woods_bottom, 0, 860, HORIZON + 2)), rgb(0x3A2B55), SOFT);
  c.fill(rounded_rect({0, HORIZON - 3, 860, HORIZON + 3}, 3), rgb(0x8B6A9E, 0.7f), SOFT);
}

void draw_sea(Canvas& c) {
  c.fill(rounded_rect({-20, HORIZON, W + 20, H + 20}, 0), vertical(HORIZON, H, {{0.00f, rgb(0xDC93A6)},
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
    c.fill(capsule({x - half, y}, {x + half, y}, 3 + 5 * depth), rgb(0xE8B6D6, 0.10f + 0.06f * scatter(i * 3 + 2)),
           SOFT);
  }
  // The sun's path on the water: short streaks near the horizon, longer,
  // looser and fainter towards the shore.
  c.glow({SUN.x, HORIZON + 110}, {190, 200}, rgb(0xFFC89A, 0.3f));
  for (unsigned i = 0; i < 24; ++i) {
    const float t = static_cast<float>(i) / 23;
    const float y = HORIZON + 7 + std::pow(t, 1.5f) * 245 + 6 * scatter(i + 100);
    const float half = (45 + 150 * t) * (0.55f + 0.6f * scatter(i + 200));
    const float x = SUN.x + (scatter(i + 300) - 0.5f) * (30 + 120 * t);
    const float alpha = (0.8f - 0.45f * t) * (0.7f + 0.3f * scatter(i + 400));
    c.fill(capsule({x - half, y}, {x + half, y}, 3.5f + 2.5f * t), rgb(0xFFDDB4, alpha), SOFT);
  }
}

// A small sail between the sun and the lighthouse, lit from the left.
void draw_boat(Canvas& c) {
  const Vec keel{1150, HORIZON + 22};
  c.fill(capsule({keel.x - 30, keel.y + 16}, {keel.x + 30, keel.y + 16}, 4), rgb(0xE8A8B8, 0.3f), SOFT);
  c.fill(polygon({{keel.x - 30, keel.y - 6}, {keel.x + 30, keel.y - 6}, {keel.x + 20, keel.y + 6},
                  {keel.x - 20, keel.y + 6}}),
         rgb(0x3A2B58), SOFT);
  c.fill(polygon({{keel.x - 2, keel.y - 62}, {keel.x - 2, keel.y - 10}, {keel.x - 32, keel.y - 10}}),
         horizontal(keel.x - 32, keel.x, {{0.0f, rgb(0xFFEDE6)}, {1.0f, rgb(0xE4C4D8)}}), SOFT);
  c.fill(polygon({{keel.x + 3, keel.y - 54}, {keel.x + 3, keel.y - 10}, {keel.x + 26, keel.y - 10}}),
         horizontal(keel.x, keel.x + 26, {{0.0f, rgb(0xD9B9D6)}, {1.0f, rgb(0xA88CBC)}}), SOFT);
}

void draw_headland(Canvas& c) {
  c.fill(land(headland_top, 1100, W + 20, HORIZON + 2), vertical(HORIZON - 90, HORIZON, {{0.0f, rgb(0x4B3868)}, {1.0f, rgb(0x3A2B58)}}),
         SOFT);
  // Light catching the crest, which faces the sun.
  c.fill(crest(headland_top, 9, 1100, W + 20, HORIZON + 2), rgb(0xE39AAE, 0.45f), SOFT);
}

void draw_lighthouse(Canvas& c) {
  const float x = LIGHTHOUSE_X;
  const float ground = headland_top(x) + 6;
  const float top = ground - 165;
  const float base_half = 29;
  const float top_half = 20;

  c.glow({x, top - 20}, {260, 220}, rgb(0xFFD9A0, 0.45f));
  // The beam, fading out to the right.
  c.fill(polygon({{x, top - 30}, {W + 40, top - 150}, {W + 40, top + 40}, {x, top - 12}}),
         horizontal(x, W, {{0.0f, rgb(0xFFE4B8, 0.42f)}, {1.0f, rgb(0xFFE4B8, 0.0f)}}), SOFT * 3);

  // Sunlight comes from the left: the left half is lit, the right in shade.
  const Paint white = horizontal(x - base_half, x + base_half,
                                 {{0.0f, rgb(0xFFF3F2)}, {0.45f, rgb(0xEBDCEC)}, {1.0f, rgb(0x9C88BC)}});
  const Paint red = horizontal(x - base_half, x + base_half,
                               {{0.0f, rgb(0xF2808C)}, {0.45f, rgb(0xD0606F)}, {1.0f, rgb(0x84395A)}});
  const Shape tower =
      polygon({{x - base_half, ground}, {x - top_half, top}, {x + top_half, top}, {x + base_half, ground}});
  c.fill(tower, white, SOFT);
  const auto band = [&](float from, float to) {
    return intersect(tower, rounded_rect({x - 60, top + from, x + 60, top + to}, 0));
  };
  c.fill(band(0, 40), red, SOFT);
  c.fill(band(88, 120), red, SOFT);

  // Gallery, lit lantern room and its cap.
  c.fill(rounded_rect({x - 34, top - 10, x + 34, top + 4}, 4), rgb(0x2A2140), SOFT);
  c.fill(rounded_rect({x - 17, top - 44, x + 17, top - 10}, 2), rgb(0xFFE9B0), SOFT);
  c.fill(rounded_rect({x - 3, top - 44, x + 3, top - 10}, 0), rgb(0xD9A66A, 0.5f), SOFT);
  c.fill(intersect(ellipse({x, top - 44}, {23, 22}), rounded_rect({x - 30, top - 70, x + 30, top - 44}, 0)),
         rgb(0x8A3655), SOFT);
  c.glow({x, top - 27}, {70, 60}, rgb(0xFFF0C8, 0.8f));
}

// The keeper's house beside the lighthouse: white walls, a red roof, two lit
// windows.
void draw_house(Canvas& c) {
  const float x = LIGHTHOUSE_X + 95;
  const float ground = headland_top(x) + 8;
  c.fill(rounded_rect({x - 50, ground - 46, x + 50, ground}, 0),
         horizontal(x - 50, x + 50, {{0.0f, rgb(0xF4E6EE)}, {1.0f, rgb(0xA08DBD)}}), SOFT);
  c.fill(polygon({{x - 60, ground - 44}, {x - 36, ground - 82}, {x + 36, ground - 82}, {x + 60, ground - 44}}),
         horizontal(x - 60, x + 60, {{0.0f, rgb(0xD46A72)}, {1.0f, rgb(0x7E3452)}}), SOFT);
  for (const float wx : {x - 21, x + 21}) {
    c.fill(rounded_rect({wx - 9, ground - 34, wx + 9, ground - 16}, 2), rgb(0xFFD58A), SOFT);
  }
}

void draw_beach(Canvas& c) {
  c.fill(land(shore_top, -20, W + 20),
         vertical(0.78f * H, H, {{0.0f, rgb(0xC592AC)}, {0.55f, rgb(0x8A6390)}, {1.0f, rgb(0x4A3866)}}), SOFT);
  // The wash of the last wave.
  c.fill(crest([](float x) { return shore_top(x) - 7; }, 12, -20, W + 20), rgb(0xFBE3EE, 0.55f), SOFT);
}

// A tuft of marram grass: a few broad blades fanning out from one root.
void draw_tuft(Canvas& c, Vec root, float height, unsigned seed, Color color) {
  for (unsigned i = 0; i < 4; ++i) {
    const float spread = static_cast<float>(i) - 1.5f;
    const float lean = spread * 22 + (scatter(seed + i) - 0.5f) * 20;
    const float h = height * (0.7f + 0.3f * scatter(seed + i + 9));
    const float x = root.x + spread * 9;
    c.fill(polygon({{x - 12, root.y + 8},
                    {x + lean * 0.6f, root.y - h * 0.6f},
                    {x + lean, root.y - h},
                    {x + lean * 0.6f + 5, root.y - h * 0.55f},
                    {x + 12, root.y + 8}}),
           color, SOFT);
  }
}

void draw_dunes(Canvas& c) {
  const Color far = rgb(0x3B2D56);
  const Color near = rgb(0x241C35);
  const Paint sand = vertical(0.66f * H, H, {{0.0f, far}, {1.0f, near}});
  const Color rim = rgb(0xD68FB0);
  c.fill(land(dune_left_top, -20, 1200), sand, SOFT);
  c.fill(crest(dune_left_top, 8, -20, 1200), with_alpha(rim, 0.4f), SOFT);
  c.fill(land(dune_right_top, 1150, W + 20), sand, SOFT);
  c.fill(crest(dune_right_top, 8, 1150, W + 20), with_alpha(rim, 0.35f), SOFT);
  c.fill(land(front_dune_top, -20, W + 20), vertical(0.86f * H, H, {{0.0f, rgb(0x2E2444)}, {1.0f, near}}), SOFT);

  unsigned seed = 0;
  for (const float x : {90.0f, 300.0f, 520.0f}) {
    draw_tuft(c, {x, dune_left_top(x) + 4}, 70 + 30 * scatter(seed + 40), seed * 17, far);
    ++seed;
  }
  for (const float x : {1650.0f, 1880.0f, 2080.0f}) {
    draw_tuft(c, {x, dune_right_top(x) + 4}, 60 + 30 * scatter(seed + 60), seed * 23 + 5, far);
    ++seed;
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
  draw_house(c);
  draw_beach(c);
  draw_dunes(c);
  return {WIDTH, HEIGHT, 3, c.bytes(3)};
}

}  // namespace snakko::pictures
