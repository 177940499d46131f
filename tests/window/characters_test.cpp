// Characters beyond the fonts' first ranges in the real frame: emoji in
// colour wherever text is drawn, added between two frames, and the
// replacement sign for what no font has.

#include "frame_fixture.hpp"

#include "art/fonts.hpp"
#include "chat/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snakko::window::test {
namespace {

class Characters : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        if (art::find_emoji_font().empty())
            GTEST_SKIP() << "no colour emoji font on this system (Debian's is fonts-noto-color-emoji)";
        start_main_in_danmark("anna");
        feed(0, 0, ":snakko 332 anna #danmark :Kaffe ☕ og kage 😀");
        feed(0, 0, ":luna!l@h PRIVMSG #danmark :Godmorgen 😀 ☕ og \xF4\x8F\xBF\xBD");
        // A channel of another network may be named with emoji.
        chat::open_conversation(shown(), "#☕😀");
    }

    // Whether the last frame drew the glyph of `c` inside `rect` in one of
    // the atlas's fonts, and untinted (white) when `untinted`.
    bool drew(const ImRect& rect, char32_t c, bool untinted) const {
        std::vector<ImVec2> corners;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            if (const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c)))
                corners.emplace_back(glyph->U0, glyph->V0);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                for (const ImVec2& corner : corners)
                    if (v.uv.x == corner.x && v.uv.y == corner.y && rect.Contains(v.pos) &&
                        (!untinted || (v.col | IM_COL32_A_MASK) == IM_COL32_WHITE))
                        return true;
        return false;
    }
};

TEST_F(Characters, EmojiShowInColourInMessagesTheInputLineTheTopicAndTheSideList) {
    run_frames(3);  // the input line takes the focus
    type_text("svar 😀 ☕");
    ASSERT_EQ(selected().input_text, "svar 😀 ☕");
    // The first frame asks for the glyphs, the next ones draw them.
    run_frames(4);
    EXPECT_FALSE(run_frame()) << "the frames settle once the glyphs are there";

    for (const char* name : {"messages", "input", "header", "side_list"}) {
        SCOPED_TRACE(name);
        for (const char32_t c : {U'\U0001F600', U'\u2615'}) {
            SCOPED_TRACE(static_cast<unsigned>(c));
            bool coloured = false;
            for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
                if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
                    coloured = coloured || glyph->Colored;
            EXPECT_TRUE(coloured);
            EXPECT_TRUE(drew(panel(name), c, true));
        }
    }
    // U+10FFFD is in no font: the replacement sign stands for it.
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        EXPECT_EQ(font->FindGlyphNoFallback(0x10FFFD), nullptr);
    EXPECT_TRUE(drew(panel("messages"), art::REPLACEMENT_SLOT, false));
}

}  // namespace
}  // namespace snakko::window::test
