/*
 * Sets up an ImGui context by hand and plays input into it, so that window code can be tested
 * frame by frame. The input helpers write to ImGui's IO state and then run frame(), which clears
 * items_ and lets the window fill it again through cx. Labels can therefore be found only once a
 * frame has run, and a pointer from item() is good only until the next one.
 */
#include "headless.hpp"

#include "art/theme.hpp"
#include "window/frame.hpp"

#include <gtest/gtest.h>

namespace snakko::window::test {
namespace {

ImGuiContext* make_context(ImVec2 display) {
    // CreateContext leaves an already current context in place, so no other may be current here,
    // or GetIO would change that one instead.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, saved window positions cannot leak from one run into the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // Keys are addressed by the toolkit's own key numbers.
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = k;
    return context;
}

}  // namespace

Headless::Headless(ImVec2 display)
    : fonts(), art{{reinterpret_cast<ImTextureID>(2), 64, 64},
                   {reinterpret_cast<ImTextureID>(3), 2172, 724},
                   {reinterpret_cast<ImTextureID>(4), 1254, 1254}},
      cx(fonts, art), context_(make_context(display)) {
    ImGuiIO& io = ImGui::GetIO();
    fonts = art::install_fonts(*io.Fonts, system_, 1.0f);
    ImGui::GetStyle() = art::themed_style(1.0f);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the atlas, which NewFrame requires; the pixels themselves are
    // not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    cx.items = &items_;
}

Headless::~Headless() { ImGui::DestroyContext(context_); }

void Headless::frame(ui::ChatWindow& w) {
    items_.clear();
    ImGui::NewFrame();
    window::frame(w, cx);
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheel = 0;
}

void Headless::frames(ui::ChatWindow& w, int count) {
    for (int i = 0; i < count; ++i)
        frame(w);
}

const Item* Headless::item(std::string_view label, bool last) const {
    const Item* found = nullptr;
    for (const Item& i : items_) {
        if (i.label != label)
            continue;
        found = &i;
        if (!last)
            break;
    }
    return found;
}

void Headless::click(ui::ChatWindow& w, std::string_view label, int button, bool last) {
    // The centre is worked out before click_at runs a frame and clears the item that `i` points
    // to.
    if (const Item* i = item(label, last))
        click_at(w, i->centre(), button);
    else
        ADD_FAILURE() << "no item \"" << label << "\" in the last frame";
}

void Headless::click_at(ui::ChatWindow& w, ImVec2 at, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    // ImGui derives clicks from changes between frames, so hover, press and release each get their
    // own.
    frame(w);
    io.MouseDown[button] = true;
    frame(w);
    io.MouseDown[button] = false;
    frame(w);
}

void Headless::key(ui::ChatWindow& w, ImGuiKey key, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    frame(w);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    frame(w);
}

void Headless::type(ui::ChatWindow& w, std::string_view text) {
    // The copy supplies the terminating zero that a string_view need not have.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame(w);
}

void Headless::wheel(ui::ChatWindow& w, ImVec2 at, float steps) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(w);
    io.MouseWheel = steps;
    frame(w);
}

ImGuiWindow* Headless::window_named(std::string_view part) const {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).find(part) != std::string_view::npos)
            return window;
    return nullptr;
}

ImGuiID Headless::active_id() const { return ImGui::GetActiveID(); }

}  // namespace snakko::window::test
