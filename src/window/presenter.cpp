/*
 * Turns one frame's draw data into pixels in the window, and does as little drawing as the last
 * frame shown allows. Presenter::present takes a signature of each draw list, compares it with the
 * signatures kept in shown_, and gets back a damage rectangle in framebuffer pixels. With partial_
 * present, the commands are clamped to that rectangle, whatever an opaque fill hides is dropped,
 * and the area is cleared, drawn and copied to the screen; without it the whole frame is drawn and
 * swapped. Signatures have to be taken before the clamping, because both later steps rewrite the
 * commands they describe.
 */
#include "window/presenter.hpp"

#include "art/gl.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(__linux__)
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#endif
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace snakko::window {
namespace {

// A fast hash over whole words, with the tail bytes last.
struct Hash {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        // The tail starts from the number of bytes left, so inputs that differ only in trailing
        // zeros stay apart: one zero byte gives 1 << 8 = 256, two give 2 << 16 = 131072. At most
        // seven bytes are left, so the count and the bytes fit in 64 bits.
        std::uint64_t tail = n;
        for (std::size_t i = 0; i < n; ++i)
            tail = (tail << 8) | p[i];
        mix(tail);
    }
    void mix(std::uint64_t w) {
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
};

ImRect to_pixels(const ImVec4& clip, const ImDrawData& data) {
    const ImVec2 scale = data.FramebufferScale;
    return ImRect((clip.x - data.DisplayPos.x) * scale.x, (clip.y - data.DisplayPos.y) * scale.y,
                  (clip.z - data.DisplayPos.x) * scale.x, (clip.w - data.DisplayPos.y) * scale.y);
}

// The inverse of to_pixels: damage is worked out in framebuffer pixels, while clip rectangles are
// in the draw data's coordinates. At a scale of 2 with DisplayPos at 0, pixel 300 becomes 150.
ImVec4 to_clip(const ImRect& pixels, const ImDrawData& data) {
    const ImVec2 scale = data.FramebufferScale;
    return ImVec4(pixels.Min.x / scale.x + data.DisplayPos.x, pixels.Min.y / scale.y + data.DisplayPos.y,
                  pixels.Max.x / scale.x + data.DisplayPos.x, pixels.Max.y / scale.y + data.DisplayPos.y);
}

// Whole pixels around `r`, so that an edge pixel is never left half drawn.
ImRect widened(ImRect r, const ImRect& display) {
    // An edge at 10.4 becomes 9 on the low side, and one at 20.2 becomes 22 on the high side.
    r.Min = ImFloor(r.Min) - ImVec2(1, 1);
    r.Max = ImVec2(IM_FLOOR(r.Max.x + 0.999f), IM_FLOOR(r.Max.y + 0.999f)) + ImVec2(1, 1);
    // Clamps both corners into the display, so a rectangle lying wholly outside ends with no width
    // or height instead of being turned inside out; damage_between tests for that.
    r.ClipWithFull(display);
    return r;
}

bool contains(const ImVec4& outer, const ImVec4& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.z >= inner.z && outer.w >= inner.w;
}

// The toolkit's filled rectangle: four corners of one colour on the white
// texel, indexed as two triangles from the first corner.
std::optional<ImVec4> solid_rectangle(const ImDrawIdx* idx, const ImDrawVert* vtx, ImVec2 white_uv) {
    // Reads six indices, so the caller has to guarantee that many. Corners must run round the
    // rectangle, with 0 and 2 opposite each other; rounded shapes fail one of these tests and are
    // simply not taken as covers.
    const unsigned v = idx[0];
    if (idx[1] != v + 1 || idx[2] != v + 2 || idx[3] != v || idx[4] != v + 2 || idx[5] != v + 3)
        return std::nullopt;
    const ImDrawVert* corner = vtx + v;
    for (int i = 0; i < 4; ++i)
        if (corner[i].col != corner[0].col || corner[i].uv.x != white_uv.x || corner[i].uv.y != white_uv.y)
            return std::nullopt;
    const ImVec2 a = corner[0].pos;
    const ImVec2 c = corner[2].pos;
    if (corner[1].pos.x != c.x || corner[1].pos.y != a.y || corner[3].pos.x != a.x || corner[3].pos.y != c.y)
        return std::nullopt;
    return ImVec4(std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y));
}

}  // namespace

// Works in two passes: the first finds the last rectangle that hides the area, the second silences
// everything drawn before it. Without a cover, `data` is left untouched.
std::optional<ImU32> drop_covered(ImDrawData& data, const ImVec4& area, ImTextureID font, ImVec2 white_uv) {
    // The last cover in drawing order: its list, its command, and how many of
    // that command's indices end with it.
    struct Cover {
        int list;
        int cmd;
        unsigned through;
        ImU32 colour;
    };
    std::optional<Cover> cover;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list.CmdBuffer[c];
            // The white texel lies in the font texture, so another texture cannot give a plain
            // fill. A clip smaller than the area would cut the rectangle short, however large its
            // corners are.
            if (cmd.UserCallback || cmd.TextureId != font || !contains(cmd.ClipRect, area))
                continue;
            const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
            // Triangle by triangle: a rectangle may follow any odd one.
            for (unsigned e = 0; e + 6 <= cmd.ElemCount; e += 3) {
                const auto rect = solid_rectangle(idx + e, vtx, white_uv);
                const ImU32 colour = vtx[idx[e]].col;
                if (rect && (colour >> IM_COL32_A_SHIFT) == 0xFF && contains(*rect, area))
                    cover = Cover{l, c, e + 6, colour};
            }
        }
    }
    if (!cover)
        return std::nullopt;
    // With the cover in list 2, command 1, this empties lists 0 and 1 entirely and command 0 of
    // list 2. User callbacks are left as they are, since they may set state that later commands
    // rely on.
    for (int l = 0; l <= cover->list; ++l) {
        ImDrawList& list = *data.CmdLists[l];
        const int last = l == cover->list ? cover->cmd : list.CmdBuffer.Size;
        for (int c = 0; c < last; ++c)
            if (!list.CmdBuffer[c].UserCallback)
                list.CmdBuffer[c].ClipRect = ImVec4(0, 0, 0, 0);  // the backend draws nothing clipped away
    }
    ImDrawCmd& rest = data.CmdLists[cover->list]->CmdBuffer[cover->cmd];
    // The cover's own command keeps what follows the rectangle. With 60 indices and a rectangle
    // ending at 18, drawing starts 18 further on and 42 remain; a count of 0 draws nothing.
    rest.IdxOffset += cover->through;
    rest.ElemCount -= cover->through;
    return cover->colour;
}

std::vector<ListSignature> signatures_of(const ImDrawData& data) {
    std::vector<ListSignature> out;
    out.reserve(static_cast<std::size_t>(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        Hash hash;
        hash.add(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        hash.add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        // Starts inside out, so the first Add sets all four edges. If no command has elements it
        // stays that way, and the test below turns it into an empty rectangle.
        ImRect bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            hash.add(&cmd.ClipRect, sizeof cmd.ClipRect);
            const auto texture = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
            hash.mix(texture);
            // Both offsets are 32 bits wide, so each pair gives a distinct word.
            hash.mix((static_cast<std::uint64_t>(cmd.VtxOffset) << 32) ^ cmd.IdxOffset);
            hash.mix(cmd.ElemCount);
            hash.mix(reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
            if (cmd.ElemCount != 0)
                bounds.Add(to_pixels(cmd.ClipRect, data));
        }
        if (bounds.Min.x > bounds.Max.x)
            bounds = ImRect();
        out.push_back({list._OwnerName ? list._OwnerName : "", hash.h, bounds});
    }
    return out;
}

// Lists are matched by position, and the owner check catches a changed order. A list that moved
// from x 0-100 to 50-150 damages 0-150, so the place it left is repainted too.
std::optional<ImRect> damage_between(const std::vector<ListSignature>& before,
                                     const std::vector<ListSignature>& after, const ImRect& display) {
    if (before.size() != after.size())
        return display;
    ImRect damage(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (before[i].owner != after[i].owner)
            return display;
        if (before[i].hash == after[i].hash)
            continue;
        // What it covered and what it covers now.
        for (const ImRect* r : {&before[i].bounds, &after[i].bounds})
            if (r->GetWidth() > 0 && r->GetHeight() > 0)
                damage.Add(*r);
    }
    if (damage.Min.x > damage.Max.x)
        return std::nullopt;
    damage = widened(damage, display);
    if (damage.GetWidth() <= 0 || damage.GetHeight() <= 0)
        return std::nullopt;
    return damage;
}

// Showing a part of the back buffer: GLX_MESA_copy_sub_buffer.
struct Presenter::Partial {
#if defined(__linux__)
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    Display* display = nullptr;
    GLXDrawable drawable = 0;
    CopySubBuffer copy = nullptr;

    // Returns null at the first thing missing, which sends present down the whole-frame path. The
    // extension string is checked as well as the function pointer, because GLX may return a
    // pointer for a function the driver does not support.
    static std::unique_ptr<Partial> find(GLFWwindow* window) {
        Display* display = glfwGetX11Display();
        const GLXWindow drawable = glfwGetGLXWindow(window);
        if (!display || !drawable)
            return nullptr;
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer"))
            return nullptr;
        auto copy = reinterpret_cast<CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
        if (!copy)
            return nullptr;
        auto partial = std::make_unique<Partial>();
        partial->display = display;
        partial->drawable = drawable;
        partial->copy = copy;
        return partial;
    }
    // Rows from the bottom, as GLX counts them.
    void show(const ImRect& r, int height) const {
        // In a window 600 high, a rectangle whose lower edge is at 200 starts at row 400.
        copy(display, drawable, static_cast<int>(r.Min.x), height - static_cast<int>(r.Max.y),
             static_cast<int>(r.GetWidth()), static_cast<int>(r.GetHeight()));
    }
#else
    static std::unique_ptr<Partial> find(GLFWwindow*) { return nullptr; }
    void show(const ImRect&, int) const {}
#endif
};

Presenter::Presenter(GLFWwindow* window) : window_(window), partial_(Partial::find(window)) {}

// Defined here, where Partial is complete, as unique_ptr needs in order to delete it.
Presenter::~Presenter() = default;

void Presenter::present(ImDrawData& data, int width, int height, const ImVec4& clear) {
    const ImRect display(0, 0, static_cast<float>(width), static_cast<float>(height));
    if (width <= 0 || height <= 0)
        return;
    // The kept signatures describe a picture of the old size; clearing them makes this frame count
    // as the first.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        shown_.clear();
    }
    std::vector<ListSignature> now = signatures_of(data);
    const bool first = shown_.empty();
    const std::optional<ImRect> damage = first ? std::optional<ImRect>(display) : damage_between(shown_, now, display);
    // Stored before the clip rectangles are narrowed, so the next frame is compared with the full
    // frame and not with the part that was repainted.
    shown_ = std::move(now);
    if (!damage)
        return;  // what the window shows is this frame already

    glViewport(0, 0, width, height);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    if (!partial_) {
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        glfwSwapBuffers(window_);
        return;
    }
    // Only the changed area is cleared and drawn; every command keeps to it.
    const ImVec4 keep_to = to_clip(*damage, data);
    // A command that lies outside the area ends with its minimum past its maximum, and the backend
    // skips it. One that contained the area now has exactly keep_to as its clip, which still
    // passes the test in drop_covered.
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
            cmd.ClipRect.x = std::max(cmd.ClipRect.x, keep_to.x);
            cmd.ClipRect.y = std::max(cmd.ClipRect.y, keep_to.y);
            cmd.ClipRect.z = std::min(cmd.ClipRect.z, keep_to.z);
            cmd.ClipRect.w = std::min(cmd.ClipRect.w, keep_to.w);
        }
    }
    // The dropped rectangle's colour has to replace the clear colour, or the panel would lose its
    // fill.
    if (const auto fill = drop_covered(data, keep_to, ImGui::GetIO().Fonts->TexID, ImGui::GetIO().Fonts->TexUvWhitePixel)) {
        const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(*fill);
        glClearColor(colour.x, colour.y, colour.z, 1.0f);
    }
    // glClear ignores the viewport but obeys the scissor, so the rest of the back buffer keeps its
    // picture.
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom.
    glScissor(static_cast<int>(damage->Min.x), height - static_cast<int>(damage->Max.y),
              static_cast<int>(damage->GetWidth()), static_cast<int>(damage->GetHeight()));
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    partial_->show(*damage, height);
}

}  // namespace snakko::window
