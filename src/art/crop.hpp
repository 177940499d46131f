#pragma once
// Which part of a built-in picture a cell shows, as texture coordinates from
// 0 to 1. Plain arithmetic, shared by the drawing code and its tests.

#include <algorithm>

namespace snakko::art {

struct UvRect {
    float u0 = 0;
    float v0 = 0;
    float u1 = 1;
    float v1 = 1;

    friend constexpr bool operator==(const UvRect&, const UvRect&) = default;
};

// The largest centred part of a picture with the cell's proportions, so the
// picture fills the cell without distortion.
constexpr UvRect banner_uv(float cell_width, float cell_height, float picture_width, float picture_height) {
    if (cell_width <= 0 || cell_height <= 0 || picture_width <= 0 || picture_height <= 0)
        return {};
    const float a = (cell_width / cell_height) / (picture_width / picture_height);
    const float half_u = std::min(a, 1.0f) / 2;
    const float half_v = std::min(1.0f / a, 1.0f) / 2;
    return {0.5f - half_u, 0.5f - half_v, 0.5f + half_u, 0.5f + half_v};
}

// One portrait of the 2 x 2 avatar sheet, indexed row by row. The middle
// 97.6 % of its quarter keeps the neighbours out of the filtered edge.
constexpr UvRect avatar_uv(int index) {
    const float column = static_cast<float>(index % 2);
    const float row = static_cast<float>(index / 2);
    const float cu = 0.25f + 0.5f * column;
    const float cv = 0.25f + 0.5f * row;
    return {cu - 0.244f, cv - 0.244f, cu + 0.244f, cv + 0.244f};
}

// A corner radius as the whole number of pixels the painter accepts.
constexpr float whole_radius(float radius) {
    return std::clamp(static_cast<float>(static_cast<int>(radius)), 0.0f, 255.0f);
}

}  // namespace snakko::art
