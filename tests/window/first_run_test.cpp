// The first-run screen, driven through the real frame.

#include "frame_fixture.hpp"

#include "ui/first_run.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

// No connection is added here, so the window starts with an empty connection list and only a
// target to connect to. The field already has the focus, so a test can type without clicking
// first.
class FirstRun : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        window.initial_target = net::Local{};
        run_frames(2);  // the card is drawn and its field has the focus
    }
};

TEST_F(FirstRun, TheCardIsAloneAndCentred) {
    EXPECT_FALSE(shows("panel:top_bar"));
    const Item* button = find("Gå ind i #danmark");
    ASSERT_NE(button, nullptr);
    EXPECT_FLOAT_EQ(button->max.x - button->min.x, 368);
    EXPECT_FLOAT_EQ(button->max.y - button->min.y, 44);
    // The default window is 1210 points wide, so its middle is 605.
    EXPECT_NEAR((button->min.x + button->max.x) / 2, 605, 1);
}

// The spaces on both sides are dropped before connecting, and the field's text is left empty
// afterwards.
TEST_F(FirstRun, ATrimmedValidNickConnects) {
    type_text("  luna  ");
    press(ImGuiKey_Enter);
    ASSERT_EQ(window.connections.size(), 1u);
    EXPECT_EQ(created[0]->nick, "luna");
    EXPECT_EQ(created[0]->target, (net::ConnectionTarget{net::Local{}}));
    EXPECT_EQ(window.dialog_text, "");
    run_frame();
    EXPECT_TRUE(shows("panel:top_bar"));
    EXPECT_FALSE(shows("Gå ind i #danmark"));
}

TEST_F(FirstRun, TheButtonSubmitsLikeEnter) {
    type_text("luna");
    click("Gå ind i #danmark");
    ASSERT_EQ(window.connections.size(), 1u);
    EXPECT_EQ(created[0]->nick, "luna");
}

TEST_F(FirstRun, RefusedNicksShowTheMessageUntilTheNextEdit) {
    for (const char* nick : {"status", "q", "Åse"}) {
        SCOPED_TRACE(nick);
        // A new toolkit context drops the edit state of the previous nick, but the window object
        // outlives it, so its text and message are cleared by hand and the focus is requested
        // again.
        use_scale(1);  // a fresh field
        window.dialog_text.clear();
        window.dialog_message.clear();
        window.focus_request = true;
        run_frames(2);
        type_text(nick);
        press(ImGuiKey_Enter);
        EXPECT_TRUE(window.connections.empty());
        EXPECT_EQ(window.dialog_message, ui::FIRST_RUN_REFUSED);
        EXPECT_EQ(window.dialog_text, nick);
        // The refusal gives the field its focus back; the next edit clears it.
        run_frame();
        type_text("x");
        EXPECT_EQ(window.dialog_message, "");
        EXPECT_EQ(window.dialog_text, std::string(nick) + "x");
    }
}

TEST_F(FirstRun, TheFieldTakesAtMost24Characters) {
    // All 25 characters arrive in one frame and one is dropped; the single b then shows that a
    // full field takes nothing more.
    type_text(std::string(25, 'a'));
    EXPECT_EQ(window.dialog_text, std::string(24, 'a'));
    type_text("b");
    EXPECT_EQ(window.dialog_text, std::string(24, 'a'));
}

TEST_F(FirstRun, ChooseForMeFillsInANordNick) {
    click("Vælg for mig");
    // The prefix takes 4 of the 10 characters; the other 6 are not compared.
    ASSERT_EQ(window.dialog_text.size(), 10u);
    EXPECT_EQ(window.dialog_text.substr(0, 4), "nord");
    click("Gå ind i #danmark");
    ASSERT_EQ(window.connections.size(), 1u);
    EXPECT_EQ(created[0]->nick.substr(0, 4), "nord");
}

}  // namespace
