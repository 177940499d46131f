// Where the keyboard goes: Escape for the member menu, and the focus after a
// refusal or a reconnect, so that what the user types next is not lost.

#include "frame_fixture.hpp"

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

using KeysAndFocus = FrameFixture;

bool any_popup() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

TEST_F(KeysAndFocus, EscapeClosesTheMemberMenuAndNothingElse) {
    start_main_in_danmark("anna");
    feed(0, 0, ":Snakkonet 353 anna = #danmark :anna bob");
    feed(0, 0, ":Snakkonet 366 anna #danmark :Slut på nickliste");
    run_frames(3);  // the input line has the focus after the first frames
    type_text("halvskrevet");
    run_frame();
    ASSERT_EQ(selected().input_text, "halvskrevet");
    right_click("bob", "members");
    run_frame();
    ASSERT_TRUE(any_popup());
    ASSERT_TRUE(shows("Fjern fra kanal"));
    press(ImGuiKey_Escape);
    run_frame();
    EXPECT_FALSE(any_popup());
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_EQ(selected().input_text, "halvskrevet");
    EXPECT_TRUE(sent(0).empty());
}

// The left end of the input line's box: the outline's rounded corners, and
// of the rest only the "+" (drawn in another colour).
ImRect box_left_end(const ImRect& input_panel) {
    return ImRect(input_panel.Min.x, input_panel.Min.y, input_panel.Min.x + 40, input_panel.Max.y);
}

TEST_F(KeysAndFocus, TheInputBoxShowsTheFocusInTheFrameTheFieldTakesIt) {
    start_main_in_danmark("anna");
    run_frames(3);
    const ImRect edge = box_left_end(panel("input"));
    ASSERT_TRUE(drew_colour(edge, art::COLOR_ACCENT_STRONG));
    // A dialog has the keyboard meanwhile.
    ui::open_dialog(window, ui::DialogKind::Commands);
    run_frames(3);
    ASSERT_FALSE(drew_colour(edge, art::COLOR_ACCENT_STRONG));

    // Closing it asks for the field's focus: taken in one frame, which asks
    // for the next; in that one the field has the focus and its box shows it.
    ui::close_dialog(window);
    ASSERT_TRUE(window.focus_request);
    EXPECT_TRUE(run_frame());
    run_frame();
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    EXPECT_TRUE(drew_colour(edge, art::COLOR_ACCENT_STRONG));
}

}  // namespace
