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
    start_main_in_danmark();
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

}  // namespace
