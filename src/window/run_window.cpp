#include "window/window.hpp"

#include "art/fonts.hpp"
#include "art/gl.hpp"
#include "art/pictures.hpp"
#include "art/theme.hpp"
#include "net/connection.hpp"
#include "nickname/nick_store.hpp"
#include "ui/frame_steps.hpp"
#include "ui/window_state.hpp"
#include "window/context.hpp"
#include "window/frame.hpp"
#include "window/imgui.hpp"
#include "window/presenter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace snakko::window {
namespace {

constexpr int WIDTH = 1210;
constexpr int HEIGHT = 760;
constexpr int MIN_WIDTH = 800;
constexpr int MIN_HEIGHT = 540;
// Frames the loop may draw on its own (settling layouts, pop-ups that show
// from their second frame) before it waits for an event again.
constexpr int MAX_SELF_FRAMES = 8;
// What only the network changed is drawn at most this often: in a busy
// channel the lines that arrive meanwhile share one frame, and a line still
// shows within a tenth of a second. The user's own input is drawn at once.
constexpr auto NETWORK_FRAME_GAP = std::chrono::milliseconds(80);
using Clock = std::chrono::steady_clock;

Error glfw_failure(std::string_view step) {
    const char* description = nullptr;
    glfwGetError(&description);
    return fail(std::string(step) + ": " + (description ? description : "failed"));
}

// What the GLFW callbacks tell the loop.
struct Loop {
    int frames = 0;          // frames still to draw before waiting
    bool input = false;      // the user did something since the loop last looked
    bool scale_changed = false;
    std::function<void()> refresh;

    // A key pressed and released between two frames would never be seen down
    // by the toolkit; such releases wait until a frame has seen the press.
    std::array<bool, 512> pressed_since_frame{};
    struct Release {
        int key, scancode, mods;
    };
    std::vector<Release> held_back;

    // Input is drawn twice: the toolkit settles hover and focus on the
    // frame after the one that saw the event.
    void wake() {
        frames = std::max(frames, 2);
        input = true;
    }
};

Loop& loop_of(GLFWwindow* window) { return *static_cast<Loop*>(glfwGetWindowUserPointer(window)); }

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    Loop& loop = loop_of(window);
    loop.wake();
    const bool tracked = key >= 0 && key < static_cast<int>(loop.pressed_since_frame.size());
    if (tracked && action == GLFW_RELEASE && loop.pressed_since_frame[static_cast<std::size_t>(key)]) {
        loop.held_back.push_back({key, scancode, mods});
        return;
    }
    if (tracked && action == GLFW_PRESS)
        loop.pressed_since_frame[static_cast<std::size_t>(key)] = true;
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

void on_char(GLFWwindow* window, unsigned int c) {
    loop_of(window).wake();
    ImGui_ImplGlfw_CharCallback(window, c);
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    loop_of(window).wake();
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
}

void on_scroll(GLFWwindow* window, double x, double y) {
    loop_of(window).wake();
    ImGui_ImplGlfw_ScrollCallback(window, x, y);
}

void on_focus(GLFWwindow* window, int focused) {
    loop_of(window).wake();
    ImGui_ImplGlfw_WindowFocusCallback(window, focused);
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    loop_of(window).wake();
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
}

void on_cursor_pos(GLFWwindow* window, double, double) { loop_of(window).wake(); }
void on_size(GLFWwindow* window, int, int) { loop_of(window).wake(); }

void on_content_scale(GLFWwindow* window, float, float) {
    Loop& loop = loop_of(window);
    loop.scale_changed = true;
    loop.wake();
}

// During a modal move or resize the loop is stuck inside the event call; the
// refresh callback keeps frames (and so the events step) going.
void on_refresh(GLFWwindow* window) {
    Loop& loop = loop_of(window);
    if (loop.refresh)
        loop.refresh();
}

// Logical points to pixels: the monitor's content scale, over the pixels per
// window unit where the system scales the window itself.
float content_scale(GLFWwindow* window) {
    float x = 1;
    float y = 1;
    glfwGetWindowContentScale(window, &x, &y);
    int width = 0;
    int pixels = 0;
    glfwGetWindowSize(window, &width, nullptr);
    glfwGetFramebufferSize(window, &pixels, nullptr);
    const float ratio = width > 0 && pixels > 0 ? static_cast<float>(pixels) / static_cast<float>(width) : 1.0f;
    return std::max(0.5f, x / ratio);
}

// The scale the window will most likely open with: the primary monitor's.
float primary_monitor_scale() {
    float x = 1;
    float y = 1;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
        glfwGetMonitorContentScale(monitor, &x, &y);
    return std::max(0.5f, x);
}

struct BakedFonts {
    std::unique_ptr<ImFontAtlas> atlas;
    art::Fonts fonts;
};

// The atlas's pixels as the texture the toolkit draws text with; the atlas
// keeps no copy of them (a rebuild makes new ones).
void upload_fonts(ImFontAtlas& atlas) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    atlas.ClearTexData();
}

bool hidden(GLFWwindow* window) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    return glfwGetWindowAttrib(window, GLFW_ICONIFIED) || !glfwGetWindowAttrib(window, GLFW_VISIBLE) || width <= 0 ||
           height <= 0;
}

// True while a window of the toolkit is hidden for one frame to measure
// itself (new pop-ups, tooltips, auto-sized windows).
bool toolkit_settling() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* window : g.Windows)
        if (window->Active && window->HiddenFramesCannotSkipItems > 0)
            return true;
    return false;
}

struct GlfwWindow {
    GLFWwindow* handle = nullptr;
    ~GlfwWindow() {
        if (handle)
            glfwDestroyWindow(handle);
    }
};

struct Toolkit {
    bool context = false;
    bool platform = false;
    bool renderer = false;
    ~Toolkit() {
        if (renderer)
            ImGui_ImplOpenGL3_Shutdown();
        if (platform)
            ImGui_ImplGlfw_Shutdown();
        if (context)
            ImGui::DestroyContext();
    }
};

void install_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowContentScaleCallback(window, on_content_scale);
    glfwSetWindowRefreshCallback(window, on_refresh);
}

// The desktop draws the user's attention (the taskbar's flash on Windows,
// the urgency hint on X11) when a frame asked for it.
void take_attention(GLFWwindow* window, ui::ChatWindow& w) {
    if (std::exchange(w.attention, false))
        glfwRequestWindowAttention(window);
}

void set_size_limits(GLFWwindow* window, float scale) {
    glfwSetWindowSizeLimits(window, static_cast<int>(MIN_WIDTH * scale), static_cast<int>(MIN_HEIGHT * scale),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
}

}  // namespace

Result<Display> Display::open() {
    if (!glfwInit())
        return glfw_failure("glfwInit");
    Display display;
    display.open_ = true;
    return display;
}

Display::Display(Display&& other) noexcept : open_(std::exchange(other.open_, false)) {}

Display::~Display() {
    if (open_)
        glfwTerminate();
}

Result<> run_window(Display&, int argc, const char* const* argv, const RunOptions& options) {
    auto icon = art::window_icon();
    if (!icon)
        return icon.error();

    // Fonts and pictures need no OpenGL: they are prepared on other threads
    // while the window and its context open, before the toolkit exists (its
    // allocation counter is not shared across threads).
    const float expected_scale = primary_monitor_scale();
    auto baking = std::async(std::launch::async, [expected_scale] {
        BakedFonts baked{std::make_unique<ImFontAtlas>(), {}};
        baked.fonts = art::install_fonts(*baked.atlas, art::read_system_fonts(), expected_scale);
        return baked;
    });
    auto decoding = std::async(std::launch::async, art::decode_illustrations);

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    Loop loop;  // outlives the window that calls back into it
    GlfwWindow window;
    window.handle = glfwCreateWindow(WIDTH, HEIGHT, "Snakkonet", nullptr, nullptr);
    if (!window.handle)
        return glfw_failure("glfwCreateWindow");
    GLFWimage image{icon->width, icon->height, icon->rgba.data()};
    glfwSetWindowIcon(window.handle, 1, &image);
    glfwMakeContextCurrent(window.handle);
    if (!glGetString(GL_VERSION))
        return fail("OpenGL: no usable context");
    glfwSwapInterval(1);

    glfwSetWindowUserPointer(window.handle, &loop);
    float scale = content_scale(window.handle);
    set_size_limits(window.handle, scale);

    // The atlas outlives the toolkit that draws with it.
    BakedFonts baked = baking.get();
    art::Fonts fonts = std::move(baked.fonts);
    if (scale != expected_scale)
        fonts.change_scale(*baked.atlas, scale);
    Toolkit toolkit;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(baked.atlas.get());
    toolkit.context = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // A blinking cursor would need a timer; the window sleeps instead.
    io.ConfigInputTextCursorBlink = false;
    ImGui::StyleColorsDark();
    ImGui::GetStyle() = art::themed_style(scale);
    install_callbacks(window.handle);
    toolkit.platform = ImGui_ImplGlfw_InitForOpenGL(window.handle, false);
    toolkit.renderer = toolkit.platform && ImGui_ImplOpenGL3_Init("#version 130");
    if (!toolkit.renderer || !ImGui_ImplOpenGL3_CreateDeviceObjects())
        return fail("OpenGL: the renderer did not start");
    io.Fonts->ClearTexData();  // uploaded with the device objects

    const net::ConnectionTarget target = net::initial_target(argc, argv);
    auto images = decoding.get();
    if (!images)
        return images.error();
    art::Illustrations art = art::upload_illustrations(*images);
    images = art::IllustrationImages{};  // the pixels live on in the textures only
    struct Textures {
        art::Illustrations& art;
        ~Textures() { art::release_illustrations(art); }
    } textures{art};

    // A network task's repaint request says so here, then wakes the loop. The
    // flag is shared, not the loop's: a task may ask once more after the
    // window has gone.
    auto network_news = std::make_shared<std::atomic<bool>>(false);
    // Dropped first of all: its connections end their network tasks.
    auto w = std::make_unique<ui::ChatWindow>(ui::network_connector(net::RepaintHandle([network_news] {
        network_news->store(true);
        glfwPostEmptyEvent();
    })));
    w->initial_target = target;
    if (auto nick = nickname::load_nick(target))
        w->connections.push_back(w->connector(target, std::move(*nick)));

    Context cx(fonts, art);
    Presenter presenter(window.handle);
    int self_frames = 0;
    auto draw = [&] {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        w->focused = glfwGetWindowAttrib(window.handle, GLFW_FOCUSED) != 0;
        frame(*w, cx);
        take_attention(window.handle, *w);
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window.handle, &width, &height);
        presenter.present(*ImGui::GetDrawData(), width, height, art::to_vec4(art::COLOR_BG_PANEL));

        // Characters the fonts lacked in this frame are added before the
        // next, which shows them.
        const art::AtlasChange glyphs = fonts.add_missing_glyphs(*io.Fonts);
        if (glyphs == art::AtlasChange::Rebuilt) {
            upload_fonts(*io.Fonts);
            // Every glyph may have moved in the texture.
            presenter.invalidate();
        } else if (glyphs == art::AtlasChange::Patched) {
            art::patch_font_texture(io.Fonts->TexID, fonts.take_patches());
        }
        const bool new_glyphs = glyphs != art::AtlasChange::None;

        loop.pressed_since_frame.fill(false);
        const bool released = !loop.held_back.empty();
        for (const Loop::Release& r : std::exchange(loop.held_back, {}))
            ImGui_ImplGlfw_KeyCallback(window.handle, r.key, r.scancode, GLFW_RELEASE, r.mods);
        // New glyphs are drawn at once: each character is added once per
        // font, so they cannot keep the loop going.
        const bool more = cx.take_repaint() || toolkit_settling() || released;
        if (new_glyphs || (more && self_frames < MAX_SELF_FRAMES)) {
            ++self_frames;
            loop.frames = std::max(loop.frames, 1);
        }
        if (options.after_frame && !options.after_frame())
            glfwSetWindowShouldClose(window.handle, GLFW_TRUE);
    };
    loop.refresh = [&] {
        // The system asks for the picture again: it has lost it.
        presenter.invalidate();
        if (!hidden(window.handle))
            draw();
    };

    loop.frames = 2;
    Clock::time_point last_frame{};
    while (!glfwWindowShouldClose(window.handle)) {
        if (loop.frames > 0) {
            glfwPollEvents();
        } else {
            loop.input = false;
            glfwWaitEvents();
            self_frames = 0;
            if (!loop.input && network_news->exchange(false)) {
                // Only the network has news: what follows soon joins it.
                const auto due = last_frame + NETWORK_FRAME_GAP;
                for (auto now = Clock::now(); !loop.input && now < due && !glfwWindowShouldClose(window.handle);
                     now = Clock::now())
                    glfwWaitEventsTimeout(std::chrono::duration<double>(due - now).count());
                network_news->store(false);
            }
            loop.frames = std::max(loop.frames, 1);
        }
        if (glfwWindowShouldClose(window.handle))
            break;
        if (hidden(window.handle)) {
            // Nothing to draw, but events still arrive and PINGs want answers.
            w->focused = false;
            ui::begin_frame(*w);
            take_attention(window.handle, *w);
            loop.frames = 0;
            continue;
        }
        if (loop.scale_changed) {
            loop.scale_changed = false;
            const float now = content_scale(window.handle);
            if (now != scale) {
                scale = now;
                fonts.change_scale(*io.Fonts, scale);
                upload_fonts(*io.Fonts);
                presenter.invalidate();
                ImGui::GetStyle() = art::themed_style(scale);
                set_size_limits(window.handle, scale);
            }
        }
        --loop.frames;
        draw();
        last_frame = Clock::now();
    }
    w.reset();
    return {};
}

}  // namespace snakko::window
