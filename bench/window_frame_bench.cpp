// One whole frame of the window without a display: 20 conversations, 500
// lines of mixed lengths with emoji among the words in the selected channel
// (addresses in every fifth, the own nick in every seventh) and a member list
// of 50 to 50,000, in the Social and the IRC view, also with text selected
// across the rows in view; and what adding one new character to the atlas
// costs between two frames.
//   build/bench/window_frame_bench
#include "art/fonts.hpp"
#include "art/pictures.hpp"
#include "art/theme.hpp"
#include "chat/model.hpp"
#include "ui/requests.hpp"
#include "ui/window_state.hpp"
#include "window/context.hpp"
#include "window/frame.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace snakko;

// The toolkit context with the real atlas and theme, made-up texture ids.
struct Screen {
    Screen() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1210, 760);
        io.DeltaTime = 1.0f / 60;
        // The built-in fonts and the system's emoji font, as in the window.
        art::SystemFonts system;
        system.emoji = art::find_emoji_font();
        fonts = art::install_fonts(*io.Fonts, std::move(system), 1.0f);
        io.Fonts->SetTexID(FONT_TEXTURE);
        ImGui::GetStyle() = art::themed_style(1.0f);
    }
    ~Screen() { ImGui::DestroyContext(); }

    // One frame; then, as the window does, what the fonts lacked is added.
    void frame(ui::ChatWindow& w, window::Context& cx) {
        ImGui::NewFrame();
        window::frame(w, cx);
        ImGui::Render();
        const art::AtlasChange change = fonts.add_missing_glyphs(*ImGui::GetIO().Fonts);
        if (change == art::AtlasChange::Rebuilt) {
            ImGui::GetIO().Fonts->SetTexID(FONT_TEXTURE);
            ++rebuilds;
        }
        // The window copies these few pixels into its texture.
        fonts.take_patches();
    }

    // The texture the atlas uploads: 4 bytes a pixel once it has colour.
    double texture_bytes() const {
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        return static_cast<double>(atlas.TexWidth) * atlas.TexHeight * (fonts.has_colour() ? 4 : 1);
    }

    int rebuilds = 0;
    static inline const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));

    art::Fonts fonts;
    // The ids differ from each other and from the atlas's 1, because ImGui starts a new draw
    // command when the texture changes.
    art::Illustrations art{{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(2)), 64, 64},
                           {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(3)), 2172, 724},
                           {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(4)), 1254, 1254}};
};

const char* const WORDS[] = {"hej", "med", "dig", "i", "aften", "kommer", "alle", "til", "fredagsmix", "kl.",
                             "tyve", "på", "den", "lokale", "server", "blåbærgrød", "og", "kaffe", "☕",
                             "😀", "🎉", "❤️", "👍", "✓", "→"};

// Short, medium and long texts, runs of one sender and system lines;
// addresses and mentions of the own nick ("anna") among them.
void fill_log(chat::Conversation& conversation) {
    for (int i = 0; i < 500; ++i) {
        const int words = (i % 7 == 0) ? 60 : (i % 3 == 0) ? 18 : 4;
        std::string text;
        for (int k = 0; k < words; ++k)
            text += std::string(k ? " " : "") + WORDS[(i * 7 + k) % std::size(WORDS)];
        if (i % 5 == 0)
            text += " (se https://www.dr.dk/nyheder/indland/" + std::to_string(i) + ") og www.tv2.dk.";
        const bool mention = i % 7 == 3;
        if (mention)
            text = "anna: " + text + " Hvad siger du, Anna?";
        if (i % 11 == 0)
            chat::push_line(conversation, "", "*** bruger" + std::to_string(i) + " kom ind i #mix.");
        else
            chat::push_line(conversation, "bruger" + std::to_string(i / 3 % 40), text, mention);
    }
}

struct Scene {
    // The lambda keeps this, so a Scene must stay where it was built. It stores the task's queue
    // ends in tasks, which is declared before window and so outlives it.
    explicit Scene(int members) : window([this](net::ConnectionTarget target, std::string nick) {
        auto [ends, task] = net::make_queues();
        tasks.push_back(std::make_unique<net::TaskEnds>(std::move(task)));
        return chat::ChatConnection(std::move(target), std::move(nick), std::move(ends));
    }) {
        window.connections.push_back(window.connector(net::Local{}, "anna"));
        chat::ChatConnection& c = window.connections[0];
        c.registered = true;
        // Numbers 1 to 11 become channels and 12 to 19 private conversations; #mix is the
        // twentieth.
        for (int i = 1; i < 20; ++i)
            chat::open_conversation(c, (i < 12 ? "#kanal" : "ven") + std::to_string(i));
        const std::size_t mix = chat::open_conversation(c, "#mix");
        chat::select_conversation(c, mix);
        chat::Conversation& conversation = c.conversations[mix];
        fill_log(conversation);
        // Fifty members give one "@" (0), four "+" (10, 20, 30, 40) and 45 without a prefix, mixed
        // in number order until the sort below.
        for (int i = 0; i < members; ++i)
            conversation.members.push_back((i % 50 == 0 ? "@" : i % 10 == 0 ? "+" : "") + ("bruger" + std::to_string(i)));
        chat::sort_members(conversation.members);
        chat::members_changed(conversation);
    }

    std::vector<std::unique_ptr<net::TaskEnds>> tasks;
    ui::ChatWindow window;
};

void BM_Frame(benchmark::State& state) {
    Screen screen;
    Scene scene(static_cast<int>(state.range(1)));
    scene.window.irc_view = state.range(0) != 0;
    window::Context cx(screen.fonts, screen.art);
    for (int i = 0; i < 5; ++i)  // the panels measure themselves, the emoji arrive
        screen.frame(scene.window, cx);
    // From the first line in view (the last 40 cover more than the view) to the last.
    if (state.range(2) != 0) {
        const chat::Conversation& mix = scene.window.connections[0].conversations.back();
        const std::uint64_t last = mix.lines_stored - 1;
        ui::apply_request(scene.window, ui::PressText{{last - 40, 3}, false, {}});
        ui::apply_request(scene.window, ui::DragText{{last, 1000}});
        ui::apply_request(scene.window, ui::ReleaseText{});
    }
    for (auto _ : state)
        screen.frame(scene.window, cx);
    state.SetLabel(std::string(scene.window.irc_view ? "IRC view" : "Social view") +
                   (state.range(2) != 0 ? ", selection" : ""));
    state.counters["atlas_bytes"] = screen.texture_bytes();
}
BENCHMARK(BM_Frame)
    ->ArgNames({"irc", "members", "selection"})
    ->ArgsProduct({{0, 1}, {50, 5000, 50000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A frame that shows one character the atlas does not have yet, and the
// glyph added after it: the pause when a new emoji first appears. Most go
// into the atlas's free room; once that is full the atlas is built again.
void BM_NewCharacter(benchmark::State& state) {
    Screen screen;
    Scene scene(50);
    window::Context cx(screen.fonts, screen.art);
    for (int i = 0; i < 5; ++i)
        screen.frame(scene.window, cx);
    chat::ChatConnection& c = scene.window.connections[0];
    // Emoji of the supplementary planes, one new per round.
    char32_t next = 0x1F400;
    for (auto _ : state) {
        char text[5] = {};
        ImTextCharToUtf8(text, static_cast<unsigned int>(next++));
        chat::push_line(c.conversations[c.selected], "bruger1", text);
        screen.frame(scene.window, cx);
    }
    state.counters["atlas_bytes"] = screen.texture_bytes();
    state.counters["rebuilds"] = screen.rebuilds;
}
BENCHMARK(BM_NewCharacter)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
