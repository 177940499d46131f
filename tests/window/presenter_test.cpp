// What the presenter repaints: the real frame function's draw data compared
// frame to frame, as the window does it before drawing.

#include "frame_fixture.hpp"
#include "window/presenter.hpp"

#include "art/palette.hpp"
#include "art/theme.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

using Presenting = FrameFixture;

// Edges may coincide: a rectangle counts as inside itself, so a repaint that exactly fills its
// panel passes.
bool inside(const ImRect& inner, const ImRect& outer) {
    return inner.Min.x >= outer.Min.x && inner.Min.y >= outer.Min.y && inner.Max.x <= outer.Max.x &&
           inner.Max.y <= outer.Max.y;
}

TEST_F(Presenting, AFrameRepaintsOnlyWhatChanged) {
    start_main_in_danmark();
    run_frames(4);
    const ImRect display(0, 0, 1210, 760);
    // The signatures have to be taken before the next run_frame(), because ImGui rebuilds its draw
    // lists in place and GetDrawData() then describes the new frame.
    auto before = signatures_of(*ImGui::GetDrawData());

    // Nothing happened: nothing to repaint.
    run_frame();
    auto same = signatures_of(*ImGui::GetDrawData());
    EXPECT_EQ(damage_between(before, same, display), std::nullopt);

    // A line in the shown channel repaints the messages, and no more than
    // them (a pixel of edge aside).
    feed(0, 0, ":luna!u@h PRIVMSG #danmark :Hej anna");
    run_frame();
    auto after_line = signatures_of(*ImGui::GetDrawData());
    // The baseline is the frame just before the line arrived, so the difference holds what that
    // line caused and nothing from start-up.
    const auto damage = damage_between(same, after_line, display);
    ASSERT_TRUE(damage);
    ImRect messages = panel("messages");
    // Damage is given in whole pixels and can reach one past the content, as in the last test,
    // where an edge at 70 gives 71. Without this margin, a repaint that fills the panel could
    // fail.
    messages.Expand(1);
    EXPECT_TRUE(inside(*damage, messages)) << damage->Min.x << "," << damage->Min.y << " " << damage->Max.x << ","
                                           << damage->Max.y;
    // Overlaps() is strict, so panels that merely share an edge with the damage do not count as
    // touched.
    EXPECT_FALSE(damage->Overlaps(panel("side_list")));
    EXPECT_FALSE(damage->Overlaps(panel("members")));

    // A dialog changes which windows draw: everything is repainted.
    type("/join");
    run_frames(3);
    auto with_dialog = signatures_of(*ImGui::GetDrawData());
    const auto opened = damage_between(after_line, with_dialog, display);
    ASSERT_TRUE(opened);
    // The arguments are swapped compared with the check on the messages: here the display must lie
    // within the damage, which proves that the repaint reaches every edge of the window.
    EXPECT_TRUE(inside(display, *opened));
}

// A line arriving repaints the messages, which lie on the panel's fill: the
// fill and all below it become the clear, the text stays.
TEST_F(Presenting, ThePanelUnderTheRepaintedAreaIsItsClear) {
    start_main_in_danmark();
    run_frames(4);
    auto before = signatures_of(*ImGui::GetDrawData());
    feed(0, 0, ":luna!u@h PRIVMSG #danmark :Hej anna");
    run_frame();
    ImDrawData& data = *ImGui::GetDrawData();
    // The signatures must be computed before drop_covered(), which edits the commands in the same
    // draw data; afterwards they would describe the trimmed lists.
    const auto damage = damage_between(before, signatures_of(data), ImRect(0, 0, 1210, 760));
    ASSERT_TRUE(damage);

    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The damage goes in as left, top, right, bottom, the layout of a clip rectangle. ImGui draws
    // solid shapes by sampling one white texel of the font atlas, so the texture and that texel's
    // position tell a plain fill from a glyph or a picture.
    const auto clear = drop_covered(data, ImVec4(damage->Min.x, damage->Min.y, damage->Max.x, damage->Max.y),
                                    atlas.TexID, atlas.TexUvWhitePixel);
    EXPECT_EQ(clear, art::to_u32(art::COLOR_BG_CHAT));
    int drawn = 0;
    bool side_list_drawn = false;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
            // Dropped commands stay in the buffer, so they have to be recognised here: a clip
            // rectangle without width or a count of zero means nothing is drawn.
            if (cmd.ClipRect.z <= cmd.ClipRect.x || cmd.ElemCount == 0)
                continue;
            drawn += static_cast<int>(cmd.ElemCount);
            // ImGui builds a child window's name from its parent's name and its own, hence a
            // search within the name instead of a comparison.
            side_list_drawn |= std::string_view(data.CmdLists[l]->_OwnerName).find("side_list") != std::string_view::npos;
        }
    }
    EXPECT_FALSE(side_list_drawn);  // drawn before the messages, hidden under their panel
    // A glyph is a quad of two triangles, six indices, so this asks for more than 20 glyphs'
    // worth.
    EXPECT_GT(drawn, 6 * 20);       // the lines' text is still drawn
}

// Draw lists made by hand: rectangles of the white texel, in the toolkit's
// order of corners and indices.
struct HandDrawn {
    static inline const ImTextureID FONT = reinterpret_cast<ImTextureID>(1);
    static inline const ImVec2 WHITE{0.5f, 0.5f};

    // Held by pointer so that the references list() returns stay valid when a later call makes the
    // vector grow.
    std::vector<std::unique_ptr<ImDrawList>> lists;
    // Backs data.CmdLists, so it has to live as long as data is in use.
    std::vector<ImDrawList*> pointers;
    ImDrawListSharedData shared;
    ImDrawData data;

    ImDrawList& list() {
        lists.push_back(std::make_unique<ImDrawList>(&shared));
        ImDrawList& l = *lists.back();
        // rect() and triangle() add to CmdBuffer.back(), so a list needs a command before the
        // first shape.
        l.CmdBuffer.push_back(ImDrawCmd());
        l.CmdBuffer.back().ClipRect = ImVec4(0, 0, 100, 100);
        l.CmdBuffer.back().TextureId = FONT;
        return l;
    }
    static void rect(ImDrawList& l, ImVec4 r, ImU32 colour, ImVec2 uv = WHITE) {
        // Indices count from the start of the list's vertices. After a triangle (vertices 0 to 2),
        // a rectangle gets v = 3 and the indices 3, 4, 5, 3, 5, 6.
        const auto v = static_cast<ImDrawIdx>(l.VtxBuffer.Size);
        for (ImVec2 p : {ImVec2(r.x, r.y), ImVec2(r.z, r.y), ImVec2(r.z, r.w), ImVec2(r.x, r.w)})
            l.VtxBuffer.push_back(ImDrawVert{p, uv, colour});
        for (int i : {0, 1, 2, 0, 2, 3})
            l.IdxBuffer.push_back(static_cast<ImDrawIdx>(v + i));
        // Shapes share the list's one command, so dropping a covered shape means cutting into a
        // command, not just skipping whole ones.
        l.CmdBuffer.back().ElemCount += 6;
    }
    // Three indices instead of six: put in front of a rectangle, it keeps that rectangle from
    // starting at a multiple of six.
    static void triangle(ImDrawList& l) {
        const auto v = static_cast<ImDrawIdx>(l.VtxBuffer.Size);
        for (ImVec2 p : {ImVec2(1, 1), ImVec2(2, 1), ImVec2(1, 2)})
            l.VtxBuffer.push_back(ImDrawVert{p, WHITE, IM_COL32_WHITE});
        for (int i : {0, 1, 2})
            l.IdxBuffer.push_back(static_cast<ImDrawIdx>(v + i));
        l.CmdBuffer.back().ElemCount += 3;
    }
    // Lists are passed in the order they were made, which is back to front. The pointers are
    // gathered anew on each call, since lists may have been added.
    std::optional<ImU32> drop(ImVec4 area) {
        pointers.clear();
        for (auto& l : lists)
            pointers.push_back(l.get());
        data.CmdLists = pointers.data();
        data.CmdListsCount = static_cast<int>(pointers.size());
        return drop_covered(data, area, FONT, WHITE);
    }
    // Indices still drawn, list by list.
    std::vector<unsigned> drawn() const {
        std::vector<unsigned> out;
        for (const auto& l : lists) {
            unsigned n = 0;
            for (const ImDrawCmd& cmd : l->CmdBuffer)
                if (cmd.ClipRect.z > cmd.ClipRect.x)
                    n += cmd.ElemCount;
            // A fully dropped list still adds its 0, so positions in the result match the order of
            // the lists.
            out.push_back(n);
        }
        return out;
    }
};

TEST(Cover, OnlyAnOpaqueSolidRectangleOverAllOfTheAreaIsAClear) {
    const ImU32 red = IM_COL32(200, 0, 0, 255);
    const ImU32 blue = IM_COL32(0, 0, 200, 255);
    const ImVec4 area(10, 10, 50, 50);
    struct Case {
        const char* what;
        ImVec4 rect;
        ImU32 colour;
        ImVec2 uv;
        bool covers;
    } cases[] = {
        {"over all of it", {0, 0, 60, 60}, red, HandDrawn::WHITE, true},
        {"exactly the area", {10, 10, 50, 50}, red, HandDrawn::WHITE, true},
        {"a pixel short", {11, 10, 50, 50}, red, HandDrawn::WHITE, false},
        {"translucent", {0, 0, 60, 60}, IM_COL32(200, 0, 0, 254), HandDrawn::WHITE, false},
        {"a picture, not the white texel", {0, 0, 60, 60}, red, ImVec2(0.25f, 0.5f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, because drop() changes the lists it is given.
        HandDrawn hand;
        ImDrawList& under = hand.list();
        HandDrawn::rect(under, {0, 0, 100, 100}, blue, HandDrawn::WHITE);
        ImDrawList& panel = hand.list();
        HandDrawn::triangle(panel);
        HandDrawn::rect(panel, c.rect, c.colour, c.uv);
        // Opaque and solid but smaller than the area, so it must not be taken for a cover. In the
        // failing cases the clear is blue either way, and the index counts tell the two apart.
        HandDrawn::rect(panel, {20, 20, 30, 30}, blue);  // drawn on the panel
        const auto clear = hand.drop(area);
        if (c.covers) {
            EXPECT_EQ(clear, c.colour);
            // The panel's list holds 3 + 6 + 6 = 15 indices. The triangle and the covering
            // rectangle go, 9 in all, and the 6 drawn after them remain.
            EXPECT_EQ(hand.drawn(), (std::vector<unsigned>{0, 6}));
        } else {
            // Only the list under it covers the area now: what is on it is drawn.
            EXPECT_EQ(clear, blue);
            // All 15 stay, even the triangle's 3, which lie outside the area: being covered is
            // what drops a shape, not missing the area.
            EXPECT_EQ(hand.drawn(), (std::vector<unsigned>{0, 15}));
        }
    }
}

TEST(Cover, AClipThatCutsTheRectangleOrAnotherTextureIsNoCover) {
    for (const bool clipped : {true, false}) {
        HandDrawn hand;
        ImDrawList& l = hand.list();
        HandDrawn::rect(l, {0, 0, 100, 100}, IM_COL32(1, 2, 3, 255));
        // The rectangle itself still spans the area, but the clip ends at x = 40 and leaves 40 to
        // 50 unpainted.
        if (clipped)
            l.CmdBuffer.back().ClipRect = ImVec4(0, 0, 40, 100);
        else
            l.CmdBuffer.back().TextureId = reinterpret_cast<ImTextureID>(2);
        EXPECT_EQ(hand.drop(ImVec4(10, 10, 50, 50)), std::nullopt);
        EXPECT_EQ(hand.drawn(), std::vector<unsigned>{6});
    }
}

TEST(Damage, ListsThatDoNotLineUpRepaintEverything) {
    const ImRect display(0, 0, 100, 100);
    const std::vector<ListSignature> one{{"a", 1, ImRect(0, 0, 50, 50)}};
    const std::vector<ListSignature> two{{"a", 1, ImRect(0, 0, 50, 50)}, {"b", 2, ImRect(50, 50, 60, 60)}};
    // The number and rectangle equal those in `one`, so the name alone makes the lists differ.
    const std::vector<ListSignature> renamed{{"c", 1, ImRect(0, 0, 50, 50)}};
    const std::vector<ListSignature> moved{{"a", 3, ImRect(40, 40, 70, 70)}};
    EXPECT_EQ(damage_between(one, two, display)->GetArea(), display.GetArea());
    EXPECT_EQ(damage_between(one, renamed, display)->GetArea(), display.GetArea());
    // A list that moved repaints where it was and where it is, in whole pixels.
    const auto both = damage_between(one, moved, display);
    ASSERT_TRUE(both);
    EXPECT_FLOAT_EQ(both->Min.x, 0);
    EXPECT_FLOAT_EQ(both->Min.y, 0);
    // The union of 0 to 50 and 40 to 70 ends at 70, and the repaint reaches one pixel further. On
    // the other side it stays at 0, the display's edge.
    EXPECT_FLOAT_EQ(both->Max.x, 71);
    EXPECT_FLOAT_EQ(both->Max.y, 71);
}

}  // namespace
