// The frame function's panels: order, sizes and width rules, the side list,
// the tabs and the rail, driven like a user would.

#include "frame_fixture.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

using Frame = FrameFixture;

void expect_rect(const ImRect& got, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(got.Min.x, x0);
    EXPECT_FLOAT_EQ(got.Min.y, y0);
    EXPECT_FLOAT_EQ(got.Max.x, x1);
    EXPECT_FLOAT_EQ(got.Max.y, y1);
}

TEST_F(Frame, PanelsAreCarvedInTheirOrder) {
    start_main_in_danmark("anna");
    run_frames(3);  // heights that follow their content settle after a frame
    const ImRect top = panel("top_bar");
    const ImRect rail = panel("rail");
    const ImRect side = panel("side_list");
    const ImRect tabs = panel("tab_bar");
    const ImRect members = panel("members");
    const ImRect header = panel("header");
    const ImRect input = panel("input");
    const ImRect messages = panel("messages");

    // The top bar: full width, its content (the 34-point logo) plus 8 above and below.
    expect_rect(top, 0, 0, 1210, 50);
    // Rail and side list run down the left edge to the bottom.
    expect_rect(rail, 0, 50, 66, 760);
    expect_rect(side, 66, 50, 303, 760);
    // The tab bar is the lowest strip right of the side list.
    EXPECT_EQ(tabs.Min.x, 303);
    EXPECT_EQ(tabs.Max.x, 1210);
    EXPECT_EQ(tabs.Max.y, 760);
    // The member list runs down the right edge between top bar and tab bar.
    expect_rect(members, 1210 - 195, 50, 1210, tabs.Min.y);
    // Header, input and messages share the rest.
    expect_rect(header, 303, 50, 1015, header.Max.y);
    EXPECT_EQ(input.Max.y, tabs.Min.y);
    EXPECT_EQ(input.Min.x, 303);
    EXPECT_EQ(input.Max.x, 1015);
    expect_rect(messages, 303, header.Max.y, 1015, input.Min.y);
    // Heights from content: at least 20, never the whole window.
    EXPECT_GE(tabs.GetHeight(), 20);
    EXPECT_LE(tabs.GetHeight(), 60);
    EXPECT_GE(header.GetHeight(), 52);  // the 30-point title cell and 11 above and below
    EXPECT_LE(header.GetHeight(), 60);
}

TEST_F(Frame, WidthRulesForTheSideListAndTheMemberList) {
    start_main_in_danmark("anna");
    struct Case {
        float width;
        float side_list;
        bool members;
    };
    // One width per rule, each just below where it changes (the boundaries
    // are the rules' own table's): the narrow side list, then no member list.
    const Case cases[] = {{989, 194, true}, {959, 194, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        set_size(c.width, 760);
        run_frames(2);
        EXPECT_EQ(panel("side_list").GetWidth(), c.side_list);
        EXPECT_EQ(panel("members").GetWidth(), c.members ? 195 : 0);
        EXPECT_EQ(shows("1 online", "header"), c.members);
    }
    // Only channels have a member list and a member count.
    click("Status", "tab_bar");
    set_size(1210, 760);
    run_frame();
    EXPECT_EQ(panel("members").GetWidth(), 0);
    EXPECT_FALSE(shows("1 online"));
}

TEST_F(Frame, TheMemberCountTogglesTheList) {
    start_main_in_danmark("anna");
    run_frames(2);
    click("1 online", "header");
    run_frame();
    EXPECT_FALSE(window.show_members);
    EXPECT_EQ(panel("members").GetWidth(), 0);
    click("1 online", "header");
    run_frame();
    EXPECT_EQ(panel("members").GetWidth(), 195);
}

TEST_F(Frame, UnreadCountsShowInSideListAndTabsUntilSelected) {
    start_main_in_danmark("anna");
    run_frame();
    queue(0, ":bob!u@h PRIVMSG anna :hej");
    queue(0, ":bob!u@h PRIVMSG anna :er du der?");
    queue(0, ":bob!u@h PRIVMSG anna :hallo");
    run_frame();
    const Item* entry = find("@   bob   (3)", "side_list");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(drew_colour(ImRect(entry->min, entry->max), art::COLOR_ACCENT));
    EXPECT_TRUE(shows("bob  (3)", "tab_bar"));
    // The selected channel's entry is filled with the selection colour.
    const Item* danmark = find("#   danmark", "side_list");
    ASSERT_NE(danmark, nullptr);
    EXPECT_TRUE(drew_colour(ImRect(danmark->min, danmark->max), art::COLOR_ACCENT_STRONG));

    click("@   bob   (3)", "side_list");
    run_frame();
    EXPECT_EQ(selected().name, "bob");
    EXPECT_TRUE(shows("@   bob", "side_list"));
    EXPECT_TRUE(shows("bob", "tab_bar"));
    EXPECT_FALSE(shows("bob  (3)"));
}

TEST_F(Frame, TheRailMarksConnectionsWithUnreadLines) {
    start_main_in_danmark("anna");
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    run_frame();
    const Item* libera = find("irc.libera.chat:6697", "rail");
    ASSERT_NE(libera, nullptr);
    // The dot sits 3 left of the right edge and 4 below the top, radius 5.
    const ImRect dot(ImVec2(libera->max.x - 8, libera->min.y - 1), ImVec2(libera->max.x + 2, libera->min.y + 9));
    EXPECT_FALSE(drew_colour(dot, art::COLOR_ERROR));

    queue(1, ":libera 001 anna :Welcome");
    queue(1, ":bob!u@h PRIVMSG anna :hi");
    run_frame();
    libera = find("irc.libera.chat:6697", "rail");
    ASSERT_NE(libera, nullptr);
    EXPECT_TRUE(drew_colour(dot, art::COLOR_ERROR));

    // Showing it and reading the conversation clears the dot.
    click("irc.libera.chat:6697", "rail");
    EXPECT_EQ(window.shown, 1u);
    run_frame();
    click("bob  (1)", "tab_bar");
    run_frame();
    EXPECT_FALSE(drew_colour(dot, art::COLOR_ERROR));
}

TEST_F(Frame, TheStatusTabHasNoCloseButton) {
    start_main_in_danmark("anna");
    run_frame();
    EXPECT_TRUE(shows("\u00D7", "tab_bar"));
    click("Status", "tab_bar");
    run_frame();
    EXPECT_EQ(shown().selected, 0u);
    EXPECT_TRUE(shows("Status", "tab_bar"));
    EXPECT_FALSE(shows("\u00D7", "tab_bar"));

    // The close button of a channel leaves it.
    click("#danmark", "tab_bar");
    run_frame();
    click("\u00D7", "tab_bar");
    EXPECT_EQ(sent(0), std::vector<std::string>{"PART #danmark"});
}

TEST_F(Frame, TopBarLinksAndTheViewChoice) {
    start_main_in_danmark("anna");
    run_frame();
    click("Kanalliste", "top_bar");
    EXPECT_EQ(sent(0), std::vector<std::string>{"LIST"});
    click("IRC", "top_bar");
    EXPECT_TRUE(window.irc_view);
    click("Social", "top_bar");
    EXPECT_FALSE(window.irc_view);
    // A guest on the local server is offered the log-in.
    EXPECT_TRUE(shows("Log ind", "top_bar"));
    feed_closed(0, 0);
    run_frame();
    EXPECT_TRUE(shows("Forbind igen", "top_bar"));
    click("Forbind igen", "top_bar");
    EXPECT_EQ(created.size(), 2u);
    EXPECT_FALSE(shown().disconnected);
}

TEST_F(Frame, TwiceTheScaleIsTheSameLayoutTwiceAsLarge) {
    start_main_in_danmark("anna");
    run_frames(3);
    const ImRect side = panel("side_list");
    const ImRect top = panel("top_bar");
    use_scale(2);
    run_frames(3);
    const ImRect side2 = panel("side_list");
    EXPECT_FLOAT_EQ(side2.Min.x, side.Min.x * 2);
    EXPECT_FLOAT_EQ(side2.GetWidth(), side.GetWidth() * 2);
    EXPECT_FLOAT_EQ(panel("top_bar").GetHeight(), top.GetHeight() * 2);
    // The width rules read points, not pixels: 989 points are 1978 pixels.
    set_size(989, 760);
    run_frames(2);
    EXPECT_FLOAT_EQ(panel("side_list").GetWidth(), 194 * 2);
}

}  // namespace
