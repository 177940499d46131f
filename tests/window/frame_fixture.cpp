/*
 * Runs the program's real frame in a toolkit context without a window or graphics device, feeds it
 * scripted input and reads back what it drew. The input helpers change the toolkit's input state
 * and then run frames. Each frame refills `items`, which the lookups by label search, while the
 * colour lookups read the vertices of the last draw data. Every test gets a new context, but the
 * font atlas of a scale is shared and outlives them all.
 */
#include "frame_fixture.hpp"

#include "art/theme.hpp"
#include "window/frame.hpp"
#include "window/widgets.hpp"

#include <map>
#include <utility>
#include <memory>

namespace snakko::window::test {
namespace {

struct Atlas {
    ImFontAtlas atlas;
    art::Fonts fonts;
};

// No texture is behind this number. It only has to differ from the pictures' 2, 3 and 4, so that
// draw commands can be told apart by texture.
const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));

// Building the atlas is the slow part; every test of a scale shares one.
Atlas& shared_atlas(float scale) {
    // Glyphs that one test adds stay in the atlas for later tests of the same scale, so no test
    // may count on a glyph being absent at its start.
    static std::map<float, std::unique_ptr<Atlas>> atlases;
    // A new scale gets a null pointer here, which is the sign to build. The key is a float
    // compared exactly.
    auto& slot = atlases[scale];
    if (!slot) {
        slot = std::make_unique<Atlas>();
        // The built-in fonts and the system's emoji font, if it has one.
        art::SystemFonts system;
        system.emoji = art::find_emoji_font();
        slot->fonts = art::install_fonts(slot->atlas, std::move(system), scale);
        slot->atlas.SetTexID(FONT_TEXTURE);
    }
    return *slot;
}

const art::Illustrations& made_up_pictures() {
    static const art::Illustrations art{
        {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(2)), 64, 64},
        {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(3)), 2172, 724},
        {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(4)), 1254, 1254},
    };
    return art;
}

}  // namespace

void FrameFixture::SetUp() {
    WindowFixture::SetUp();
    use_scale(1);
}

void FrameFixture::TearDown() {
    if (context_)
        ImGui::DestroyContext(context_);
    context_ = nullptr;
    WindowFixture::TearDown();
}

void FrameFixture::use_scale(float scale) {
    // The old context goes first, because the toolkit makes a new context current only when no
    // other one is. The calls below all work on the current context.
    if (context_)
        ImGui::DestroyContext(context_);
    scale_ = scale;
    Atlas& shared = shared_atlas(scale);
    // A context that is handed an atlas does not own it, so destroying the context leaves the
    // shared one intact.
    context_ = ImGui::CreateContext(&shared.atlas);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name the toolkit neither reads nor writes window positions, so no run affects
    // another.
    io.IniFilename = nullptr;
    // With a blinking cursor, two frames of the same state could differ. The fixed time step below
    // likewise keeps the frames independent of the machine's speed.
    io.ConfigInputTextCursorBlink = false;
    io.DeltaTime = 1.0f / 60;
    for (int key = 0; key < ImGuiKey_COUNT; ++key)
        io.KeyMap[key] = key;
    // A clipboard of the test's own: on Windows the toolkit would use the
    // system's, which the tests running beside this one write too.
    io.ClipboardUserData = &clipboard_;
    // The toolkit takes plain function pointers, so these lambdas capture nothing and reach the
    // string through the user data set above.
    io.SetClipboardTextFn = [](void* clipboard, const char* text) { *static_cast<std::string*>(clipboard) = text; };
    io.GetClipboardTextFn = [](void* clipboard) { return static_cast<const std::string*>(clipboard)->c_str(); };
    ImGui::GetStyle() = art::themed_style(scale);
    cx.emplace(shared.fonts, made_up_pictures());
    cx->items = &items;
    set_size(1210, 760);
}

void FrameFixture::set_size(float width, float height) {
    // Sizes are given for scale 1: 1210 by 760 becomes 2420 by 1520 at scale 2. `scale_` must
    // therefore be set before this is called.
    ImGui::GetIO().DisplaySize = ImVec2(width * scale_, height * scale_);
}

bool FrameFixture::run_frame() {
    // Pointers that find returned earlier are invalid from here on.
    items.clear();
    ImGui::NewFrame();
    frame(window, *cx);
    ImGui::Render();
    repaint = cx->take_repaint();
    // As the window does between frames: what the fonts lacked is added.
    Atlas& shared = shared_atlas(scale_);
    switch (shared.fonts.add_missing_glyphs(shared.atlas)) {
    case art::AtlasChange::Rebuilt:
        // A rebuilt atlas needs its texture number again; the rest is the same as for a patched
        // one.
        shared.atlas.SetTexID(FONT_TEXTURE);
        [[fallthrough]];
    case art::AtlasChange::Patched:
        // There is no texture to copy the patches into, so they are taken and dropped.
        shared.fonts.take_patches();
        // The frame just drawn lacked the new glyphs, so another is wanted even if the frame
        // itself asked for none.
        repaint = true;
        break;
    case art::AtlasChange::None:
        break;
    }
    return repaint;
}

void FrameFixture::run_frames(int n) {
    for (int i = 0; i < n; ++i)
        run_frame();
}

ImRect FrameFixture::panel(std::string_view id) const {
    const std::string label = "panel:" + std::string(id);
    for (const Item& item : items)
        if (item.label == label)
            return ImRect(item.min, item.max);
    // A panel that was not drawn gives an empty rectangle at the origin, so a search inside it
    // finds no ordinary item.
    return ImRect();
}

const Item* FrameFixture::find(std::string_view label, std::string_view in_panel, int nth) const {
    const ImRect area = in_panel.empty() ? ImRect(ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)) : panel(in_panel);
    for (const Item& item : items) {
        // The whole item must lie inside the panel; one that sticks out over the edge is passed
        // over.
        if (item.label != label || !area.Contains(ImRect(item.min, item.max)))
            continue;
        // Counts down over the matches: with nth 1 the first match lowers it to 0 and the second
        // is returned.
        if (nth-- == 0)
            return &item;
    }
    return nullptr;
}

void FrameFixture::click(std::string_view label, std::string_view in_panel) {
    const Item* item = find(label, in_panel);
    ASSERT_NE(item, nullptr) << "no item \"" << label << "\"";
    click_at(item->centre());
}

void FrameFixture::click_at(ImVec2 at, ImGuiMouseButton button) {
    ImGuiIO& io = ImGui::GetIO();
    // The pointer moves, presses and releases in separate frames, so the toolkit sees the item
    // hovered before the button changes. The pointer stays there afterwards.
    io.MousePos = at;
    run_frame();
    io.MouseDown[button] = true;
    run_frame();
    io.MouseDown[button] = false;
    run_frame();
}

void FrameFixture::drag(ImVec2 from, std::initializer_list<ImVec2> path) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    run_frame();
    io.MouseDown[ImGuiMouseButton_Left] = true;
    run_frame();
    // One frame for each point, so a path of two points makes five frames in all.
    for (ImVec2 at : path) {
        io.MousePos = at;
        run_frame();
    }
    io.MouseDown[ImGuiMouseButton_Left] = false;
    run_frame();
}

void FrameFixture::hover(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    run_frame();
}

void FrameFixture::right_click(std::string_view label, std::string_view in_panel) {
    const Item* item = find(label, in_panel);
    ASSERT_NE(item, nullptr) << "no item \"" << label << "\"";
    click_at(item->centre(), ImGuiMouseButton_Right);
}

void FrameFixture::wheel(ImVec2 at, float steps) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    run_frame();
    // Positive steps scroll towards the top.
    io.MouseWheel = steps;
    run_frame();
    io.MouseWheel = 0;
}

void FrameFixture::type_text(std::string_view utf8) {
    // The toolkit wants a terminated string, which a view need not be, hence the copy. All the
    // characters arrive in one frame, at whichever field has the focus.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
    run_frame();
}

void FrameFixture::set_keys_down(std::initializer_list<ImGuiKey> keys, bool down) {
    for (ImGuiKey key : keys)
        ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[key]] = down;
}

void FrameFixture::press(ImGuiKey key) { press_together({key}); }

void FrameFixture::press_together(std::initializer_list<ImGuiKey> keys) {
    set_keys_down(keys, true);
    run_frame();
    // The release gets a frame of its own; without it, pressing the same key again would look like
    // one long hold.
    set_keys_down(keys, false);
    run_frame();
}

void FrameFixture::press_with_ctrl(ImGuiKey key) {
    ImGui::GetIO().KeyCtrl = true;
    press(key);
    ImGui::GetIO().KeyCtrl = false;
}

ImGuiWindow* FrameFixture::window_named(std::string_view part) const {
    // The toolkit builds a child window's name from its parent's and its own, so only a part is
    // matched. The first match wins.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos)
            return w;
    return nullptr;
}

std::vector<ImU32> FrameFixture::colours_in(const ImRect& rect) const {
    std::vector<ImU32> colours;
    const ImDrawData* data = ImGui::GetDrawData();
    // The draw data is null until a frame has been rendered, and the result is then empty. Only
    // corners count: a shape that covers the area with all its vertices outside adds nothing.
    for (int i = 0; data && i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (rect.Contains(v.pos))
                colours.push_back(v.col);
    return colours;
}

bool FrameFixture::drew_colour(const ImRect& rect, art::Rgb colour) const {
    // All 32 bits are compared, so the same colour drawn with another alpha does not match.
    const ImU32 wanted = u32(colour);
    for (ImU32 c : colours_in(rect))
        if (c == wanted)
            return true;
    return false;
}

}  // namespace snakko::window::test
