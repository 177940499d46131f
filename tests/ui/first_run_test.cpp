// The first-run screen's decisions.

#include "ui/first_run.hpp"

#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace {

using FirstRun = WindowFixture;

// The stored nick has lost the spaces around it: "  luna  " reaches both the connector's record in
// created and the connection itself as "luna".
TEST_F(FirstRun, AValidTrimmedNickCreatesTheMainConnection) {
    window.initial_target = net::Local{};
    window.dialog_text = "  luna  ";
    // Cleared first, so the last check shows that submit_first_run set the flag itself.
    window.focus_request = false;
    EXPECT_TRUE(submit_first_run(window));
    ASSERT_EQ(window.connections.size(), 1u);
    EXPECT_EQ(created[0]->nick, "luna");
    EXPECT_EQ(created[0]->target, net::ConnectionTarget{net::Local{}});
    EXPECT_EQ(window.connections[0].nick, "luna");
    EXPECT_EQ(window.shown, 0u);
    EXPECT_EQ(window.dialog_text, "");
    EXPECT_EQ(window.dialog_message, "");
    EXPECT_TRUE(window.focus_request);
}

TEST_F(FirstRun, InvalidNicksAreRefusedAndKeptInTheField) {
    // Blank text, reserved names in either letter case, a non-ASCII letter, a leading digit, a
    // space, punctuation and 25 letters are each refused.
    const std::string cases[] = {
        "", "   ", "status", "STATUS", "q", "Q", "snakko", "Åse", "1nord", "no rd", "nord!", std::string(25, 'a'),
    };
    for (const auto& nick : cases) {
        SCOPED_TRACE(nick);
        window.dialog_text = nick;
        window.focus_request = false;
        EXPECT_FALSE(submit_first_run(window));
        EXPECT_TRUE(window.connections.empty());
        EXPECT_EQ(window.dialog_message, FIRST_RUN_REFUSED);
        // The field keeps the exact text, untrimmed: three spaces stay three spaces.
        EXPECT_EQ(window.dialog_text, nick);
        EXPECT_TRUE(window.focus_request);
    }
}

TEST_F(FirstRun, ASuggestionOrAnEditClearsTheRefusal) {
    window.dialog_text = "1nord";
    EXPECT_FALSE(submit_first_run(window));
    window.focus_request = false;
    suggest_nick(window);
    EXPECT_EQ(window.dialog_message, "");
    EXPECT_EQ(window.dialog_text.substr(0, 4), "nord");
    EXPECT_TRUE(window.focus_request);

    // An edit clears only the message; unlike a suggestion, it leaves the typed text alone.
    window.dialog_text = "Q";
    EXPECT_FALSE(submit_first_run(window));
    first_run_edited(window);
    EXPECT_EQ(window.dialog_message, "");
    EXPECT_EQ(window.dialog_text, "Q");
}

TEST(FirstRunSuggestion, NordAndSixDigits) {
    for (int i = 0; i < 20; ++i) {
        const std::string nick = suggested_nick();
        // The length must be checked first: a bare "nord" would pass the digit scan, because a
        // search from index 4 finds nothing there.
        ASSERT_EQ(nick.size(), 10u) << nick;
        EXPECT_EQ(nick.substr(0, 4), "nord");
        EXPECT_EQ(nick.find_first_not_of("0123456789", 4), std::string::npos) << nick;
    }
}

}  // namespace
