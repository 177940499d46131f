/*
 * Converts the main viewport's width from pixels to points and, while `items` is set, appends
 * labelled pixel rectangles of drawn items to it.
 */
#include "window/context.hpp"

namespace snakko::window {

float Context::window_width() const { return points(ImGui::GetMainViewport()->Size.x); }

void Context::note_item(std::string_view label) const { note_rect(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void Context::note_rect(std::string_view label, ImVec2 min, ImVec2 max) const {
    if (items)
        items->push_back({std::string(label), min, max});
}

}  // namespace snakko::window
