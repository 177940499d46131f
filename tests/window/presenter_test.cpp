// What the presenter repaints: the real frame function's draw data compared
// frame to frame, as the window does it before drawing.

#include "frame_fixture.hpp"
#include "window/presenter.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

using Presenting = FrameFixture;

bool inside(const ImRect& inner, const ImRect& outer) {
    return inner.Min.x >= outer.Min.x && inner.Min.y >= outer.Min.y && inner.Max.x <= outer.Max.x &&
           inner.Max.y <= outer.Max.y;
}

TEST_F(Presenting, AFrameRepaintsOnlyWhatChanged) {
    start_main_in_danmark();
    run_frames(4);
    const ImRect display(0, 0, 1210, 760);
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
    const auto damage = damage_between(same, after_line, display);
    ASSERT_TRUE(damage);
    ImRect messages = panel("messages");
    messages.Expand(1);
    EXPECT_TRUE(inside(*damage, messages)) << damage->Min.x << "," << damage->Min.y << " " << damage->Max.x << ","
                                           << damage->Max.y;
    EXPECT_FALSE(damage->Overlaps(panel("side_list")));
    EXPECT_FALSE(damage->Overlaps(panel("members")));

    // A dialog changes which windows draw: everything is repainted.
    type("/join");
    run_frames(3);
    auto with_dialog = signatures_of(*ImGui::GetDrawData());
    const auto opened = damage_between(after_line, with_dialog, display);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(inside(display, *opened));
}

TEST(Damage, ListsThatDoNotLineUpRepaintEverything) {
    const ImRect display(0, 0, 100, 100);
    const std::vector<ListSignature> one{{"a", 1, ImRect(0, 0, 50, 50)}};
    const std::vector<ListSignature> two{{"a", 1, ImRect(0, 0, 50, 50)}, {"b", 2, ImRect(50, 50, 60, 60)}};
    const std::vector<ListSignature> renamed{{"c", 1, ImRect(0, 0, 50, 50)}};
    const std::vector<ListSignature> moved{{"a", 3, ImRect(40, 40, 70, 70)}};
    EXPECT_EQ(damage_between(one, two, display)->GetArea(), display.GetArea());
    EXPECT_EQ(damage_between(one, renamed, display)->GetArea(), display.GetArea());
    // A list that moved repaints where it was and where it is, in whole pixels.
    const auto both = damage_between(one, moved, display);
    ASSERT_TRUE(both);
    EXPECT_FLOAT_EQ(both->Min.x, 0);
    EXPECT_FLOAT_EQ(both->Min.y, 0);
    EXPECT_FLOAT_EQ(both->Max.x, 71);
    EXPECT_FLOAT_EQ(both->Max.y, 71);
}

}  // namespace
