#pragma once
// What every draw function gets besides the ChatWindow: the fonts and
// pictures, the display's scale, the request a click made, and what the
// previous frame measured. Interface thread only.

#include "art/fonts.hpp"
#include "art/pictures.hpp"
#include "ui/requests.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::window {

// Panels whose size comes from their content, measured in the frame before.
enum class Measured : std::size_t {
    TopBar,
    Identity,
    TabBar,
    Header,
    Input,
    TabRowWidth,  // the tab row's full width, to know whether it scrolls
    Count,
};

// One clickable item as drawn, for scripted input.
struct Item {
    std::string label;
    ImVec2 min;
    ImVec2 max;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

class Context {
public:
    Context(const art::Fonts& fonts, const art::Illustrations& art) : fonts_(&fonts), art_(&art) {}

    // Sizes in the window's texts and tables are logical points; these give
    // pixels for the display's scale. Every literal size goes through here.
    float px(float points) const noexcept { return points * fonts_->scale(); }
    ImVec2 px(float x, float y) const noexcept { return {px(x), px(y)}; }
    // Pixels back to points, for the width rules.
    float points(float pixels) const noexcept { return pixels / fonts_->scale(); }
    float scale() const noexcept { return fonts_->scale(); }
    // The width of the window's content in points, which the width rules read.
    float window_width() const;

    ImFont* font(art::Family family, float points) const { return fonts_->get(family, points); }
    const art::Illustrations& art() const noexcept { return *art_; }

    // A new font set after the display's scale changed.
    void use_fonts(const art::Fonts& fonts) noexcept { fonts_ = &fonts; }

    // What a click asked for; the frame applies it right after the panel
    // being drawn. One click per frame, so a second request is dropped.
    void request(ui::Request r) {
        if (!pending_)
            pending_ = std::move(r);
    }
    std::optional<ui::Request> take_request() { return std::exchange(pending_, std::nullopt); }

    // Asks the loop for one more frame right after this one.
    void request_repaint() noexcept { repaint_ = true; }
    bool take_repaint() noexcept { return std::exchange(repaint_, false); }

    // A size measured in the previous frame (pixels), or `fallback` before the
    // first; a changed value asks for another frame so the layout settles.
    float measured(Measured what, float fallback) const noexcept {
        const float v = measured_[static_cast<std::size_t>(what)];
        return v > 0 ? v : fallback;
    }
    void measure(Measured what, float value) noexcept {
        float& slot = measured_[static_cast<std::size_t>(what)];
        if (slot != value) {
            slot = value;
            repaint_ = true;
        }
    }

    // Tests set this to learn where the clickable items of a frame are.
    std::vector<Item>* items = nullptr;
    // Records the last item under `label` when items are being recorded.
    void note_item(std::string_view label) const;
    void note_rect(std::string_view label, ImVec2 min, ImVec2 max) const;

private:
    const art::Fonts* fonts_;
    const art::Illustrations* art_;
    std::optional<ui::Request> pending_;
    bool repaint_ = false;
    std::array<float, static_cast<std::size_t>(Measured::Count)> measured_{};
};

}  // namespace snakko::window
