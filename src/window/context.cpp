#include "window/context.hpp"

namespace snakko::window {

void Context::note_item(std::string_view label) const {
    if (items)
        items->push_back({std::string(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

}  // namespace snakko::window
