// The message view's text as a user handles it, through the real frame:
// selecting with the pointer and copying, clicking addresses, mentions, the
// new-lines mark and the request for attention.

#include "frame_fixture.hpp"

#include "ui/selection.hpp"
#include "window/widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace snakko::window::test {
namespace {

using Lines = std::vector<std::string>;

// #danmark with a run of two lines from bob (one with an address), a system
// line and a line from eva that names anna, at known times.
class MessageText : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        start_main_in_danmark();
        feed(0, 0, ":snakko 353 anna = #danmark :anna @bob eva");
        feed(0, 0, ":snakko 366 anna #danmark :End");
        selected().lines.clear();
        add("12:00", "bob", "hej med jer");
        add("12:00", "bob", "se www.dr.dk/tv i aften");
        add("12:01", "", "*** eva kom ind i #danmark.");
        add("12:01", "eva", "anna: kommer du?");
        run_frames(3);
    }

    void add(const char* time, std::string sender, std::string text) {
        const bool mention = !sender.empty() && chat::mentions_nick(text, "anna");
        chat::push_line(selected(), std::move(sender), std::move(text), mention);
        selected().lines.back().time = time;
    }

    // The rectangle of the row of the line with this text.
    ImRect row(std::string_view text) const {
        const Item* item = find("row:" + std::string(text), "messages");
        EXPECT_NE(item, nullptr) << "no row \"" << text << "\"";
        return item ? ImRect(item->min, item->max) : ImRect();
    }
    // Left of a row's first piece, on its first line; right of its end, on its last line.
    ImVec2 before(std::string_view text) const { return row(text).Min + ImVec2(1, 4); }
    ImVec2 after(std::string_view text) const { return ImVec2(row(text).Max.x - 2, row(text).Max.y - 4); }

    std::string clipboard() const { return ImGui::GetClipboardText() ? ImGui::GetClipboardText() : ""; }
};

TEST_F(MessageText, DragAcrossRowsSelectsAndCtrlCCopiesWhatEachViewShows) {
    struct Case {
        const char* what;
        bool irc_view;
        std::string copied;
    };
    const Case cases[] = {
        {"IRC view", true,
         "[12:00] <bob> hej med jer\n[12:00] <bob> se www.dr.dk/tv i aften\n[12:01] *** eva kom ind i #danmark.\n"
         "[12:01] <eva> anna: kommer du?"},
        {"Social view", false,
         "@bob\n12:00\nhej med jer\nse www.dr.dk/tv i aften\n[12:01] *** eva kom ind i #danmark.\neva\n12:01\n"
         "anna: kommer du?"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        window.irc_view = k.irc_view;
        run_frames(3);
        ImGui::SetClipboardText("");
        drag(before("hej med jer"), {row("*** eva kom ind i #danmark.").GetCenter(), after("anna: kommer du?")});
        ASSERT_NE(ui::shown_selection(window), nullptr);
        EXPECT_TRUE(drew_colour(row("hej med jer"), art::COLOR_ACCENT_STRONG));
        EXPECT_TRUE(drew_colour(row("anna: kommer du?"), art::COLOR_ACCENT_STRONG));
        press_with_ctrl(ImGuiKey_C);
        EXPECT_EQ(clipboard(), k.copied);
    }
}

// Fast hands and scripted input: a pointer that jumps from a button
// elsewhere and presses at once, and a drag whose move and release fall
// between the same two frames, still select.
TEST_F(MessageText, QuickPressesAndDragsSelect) {
    ImGuiIO& io = ImGui::GetIO();
    const Item* entry = find("#   danmark", "side_list");
    ASSERT_NE(entry, nullptr);
    hover(entry->centre());
    io.MousePos = before("hej med jer");
    io.MouseDown[ImGuiMouseButton_Left] = true;
    run_frame();
    io.MousePos = after("anna: kommer du?");
    io.MouseDown[ImGuiMouseButton_Left] = false;
    run_frame();
    run_frame();
    EXPECT_EQ(ui::selected_text(window).substr(0, 16), "@bob\n12:00\nhej m");
    EXPECT_TRUE(ui::selected_text(window).ends_with("kommer du?"));
}

TEST_F(MessageText, TheSelectionSurvivesNewLinesAndTheViewKeepsFollowingThem) {
    for (int i = 0; i < 60; ++i)
        add("12:02", "eva", "fyld " + std::to_string(i));
    run_frames(3);
    ImGuiWindow* view = window_named("##messages");
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->ScrollMax.y, 0);
    ASSERT_EQ(view->Scroll.y, view->ScrollMax.y);
    drag(before("fyld 57"), {after("fyld 58")});
    press_with_ctrl(ImGuiKey_C);
    const std::string copied = clipboard();
    ASSERT_EQ(copied, "fyld 57\nfyld 58");  // the run's header is far above

    const float end = view->ScrollMax.y;
    for (int i = 0; i < 10; ++i)
        feed(0, 0, ":eva!u@h PRIVMSG #danmark :ny " + std::to_string(i));
    run_frames(3);
    EXPECT_GT(view->ScrollMax.y, end);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
    EXPECT_EQ(ui::selected_text(window), copied);
    EXPECT_TRUE(drew_colour(row("fyld 58"), art::COLOR_ACCENT_STRONG));
}

TEST_F(MessageText, ADragBeyondTheViewScrollsItAndSelectsOn) {
    for (int i = 0; i < 60; ++i)
        add("12:02", "eva", "fyld " + std::to_string(i));
    run_frames(3);
    ImGuiWindow* view = window_named("##messages");
    ASSERT_NE(view, nullptr);
    const float bottom = view->Scroll.y;
    ASSERT_EQ(bottom, view->ScrollMax.y);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = after("fyld 59");
    run_frame();
    io.MouseDown[ImGuiMouseButton_Left] = true;
    run_frame();
    io.MousePos = ImVec2(view->Pos.x + 40, view->Pos.y - 30);  // over the header
    for (int i = 0; i < 30; ++i)
        run_frame();
    EXPECT_LT(view->Scroll.y, bottom - 300);
    io.MouseDown[ImGuiMouseButton_Left] = false;
    run_frames(2);
    const std::string copied = ui::selected_text(window);
    EXPECT_TRUE(copied.ends_with("fyld 58\nfyld 59")) << copied;
    EXPECT_GT(std::count(copied.begin(), copied.end(), '\n'), 15);
    // Let go, the view stays where the drag took it.
    const float kept = view->Scroll.y;
    run_frames(3);
    EXPECT_EQ(view->Scroll.y, kept);
}

TEST_F(MessageText, DoubleClickTakesAWordAndTheRowMenuCopiesTheMessageOrTheSelection) {
    window.irc_view = true;
    run_frames(3);
    // "[12:00]  <bob> hej med jer": a double click on "med".
    const ImRect hej = row("hej med jer");
    const ImFont* f = cx->font(art::Family::Monospace, 14);
    const float x = hej.Min.x + f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "[12:00]  <bob> hej m").x;
    const ImVec2 on_med(x, hej.GetCenter().y);
    click_at(on_med);
    click_at(on_med);
    press_with_ctrl(ImGuiKey_C);
    EXPECT_EQ(clipboard(), "med");

    // The row's menu: the whole message, and the selection while there is one.
    right_click("row:se www.dr.dk/tv i aften", "messages");
    run_frame();
    ASSERT_TRUE(shows(ui::COPY_MESSAGE_LABEL));
    ASSERT_TRUE(shows(ui::COPY_LABEL));
    click(ui::COPY_MESSAGE_LABEL);
    EXPECT_EQ(clipboard(), "[12:00] <bob> se www.dr.dk/tv i aften");
    right_click("row:se www.dr.dk/tv i aften", "messages");
    run_frame();
    click(ui::COPY_LABEL);
    EXPECT_EQ(clipboard(), "med");

    // A click elsewhere ends the selection; the menu then only copies the message.
    click_at(row("*** eva kom ind i #danmark.").GetCenter());
    run_frames(2);
    EXPECT_EQ(ui::shown_selection(window), nullptr);
    window.irc_view = false;
    run_frames(3);
    right_click("row:anna: kommer du?", "messages");
    run_frame();
    EXPECT_TRUE(shows(ui::COPY_MESSAGE_LABEL));
    EXPECT_FALSE(shows(ui::COPY_LABEL));
    click(ui::COPY_MESSAGE_LABEL);
    EXPECT_EQ(clipboard(), "eva\n12:01\nanna: kommer du?");
}

TEST_F(MessageText, AnAddressIsUnderlinedUnderThePointerAndAClickOpensExactlyIt) {
    const std::string link = "www.dr.dk/tv";
    for (const bool irc_view : {false, true}) {
        SCOPED_TRACE(irc_view ? "IRC view" : "Social view");
        window.irc_view = irc_view;
        opened.clear();
        hover(panel("messages").Max - ImVec2(5, 5));
        run_frame();
        const Item* item = find(link, "messages");
        ASSERT_NE(item, nullptr);
        const ImRect rect(item->min, item->max);
        EXPECT_TRUE(drew_colour(rect, art::COLOR_ACCENT));
        const auto accent = [&] {
            const auto colours = colours_in(ImRect(rect.Min - ImVec2(1, 1), rect.Max + ImVec2(1, 1)));
            return std::count(colours.begin(), colours.end(), u32(art::COLOR_ACCENT));
        };
        const auto at_rest = accent();
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);

        hover(rect.GetCenter());
        run_frame();
        EXPECT_EQ(accent(), at_rest + 4);  // the underline
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
        ImGuiWindow* tip = window_named("##Tooltip");
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->Active);

        click_at(rect.GetCenter());
        EXPECT_EQ(opened, std::vector<std::string>{"https://www.dr.dk/tv"});
        EXPECT_EQ(ui::shown_selection(window), nullptr);

        // A drag that starts on it selects instead (and, moved away from the
        // double-click distance, is no second click).
        hover(panel("messages").Max - ImVec2(5, 5));
        run_frames(20);
        drag(rect.GetCenter(), {rect.GetCenter() + ImVec2(30, 0), after("anna: kommer du?")});
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_NE(ui::shown_selection(window), nullptr);
        click_at(panel("messages").GetCenter());
        run_frames(20);
    }
}

TEST_F(MessageText, TheTopicsAddressesOpenAndTheTopicCanBeCopied) {
    feed(0, 0, ":snakko 332 anna #danmark :Fredagsmix: se https://dr.dk/tv i aften");
    run_frames(3);
    const Item* item = find("https://dr.dk/tv", "header");
    ASSERT_NE(item, nullptr);
    click_at(item->centre());
    EXPECT_EQ(opened, std::vector<std::string>{"https://dr.dk/tv"});
    EXPECT_EQ(window.dialog_kind, std::nullopt);

    // Elsewhere on it the topic dialog opens as before.
    const Item* subtitle = find("Fredagsmix: se https://dr.dk/tv i aften", "header");
    ASSERT_NE(subtitle, nullptr);
    click_at(ImVec2(subtitle->min.x + 3, subtitle->centre().y));
    run_frame();
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::ChannelTopic);
    ui::close_dialog(window);
    run_frames(20);

    right_click("Fredagsmix: se https://dr.dk/tv i aften", "header");
    run_frame();
    click(ui::COPY_TOPIC_LABEL);
    EXPECT_EQ(clipboard(), "Fredagsmix: se https://dr.dk/tv i aften");
    EXPECT_EQ(opened.size(), 1u);
}

// A mention is marked on its row, and its conversation, tab and rail button
// show it apart from the plain unread count.
TEST_F(MessageText, MentionsAreMarkedOnTheRowTheEntryTheTabAndTheRail) {
    for (const bool irc_view : {false, true}) {
        SCOPED_TRACE(irc_view ? "IRC view" : "Social view");
        window.irc_view = irc_view;
        run_frames(3);
        // The bar in the margin left of the mention, none left of the others.
        const ImRect view = panel("messages");
        const auto margin = [&](std::string_view text) {
            const ImRect r = row(text);
            return ImRect(ImVec2(view.Min.x, r.Min.y - 0.5f), ImVec2(r.Min.x, r.Max.y + 0.5f));
        };
        EXPECT_TRUE(drew_colour(margin("anna: kommer du?"), art::COLOR_ACCENT));
        EXPECT_FALSE(drew_colour(margin("hej med jer"), art::COLOR_ACCENT));
    }

    feed(0, 0, ":eva!u@h JOIN #mix");
    add_connection(net::Irc{"irc.example.net", 6697}, "anna");
    run_frames(2);
    // The corner of the main connection's rail button, looked at while the
    // other connection is shown (the shown button has an outline in the accent).
    const ImRect rail_dot(ImVec2(40, 55), ImVec2(64, 80));
    const auto rail = [&](art::Rgb colour) {
        window.shown = 1;
        run_frames(2);
        const bool drew = drew_colour(rail_dot, colour);
        window.shown = 0;
        run_frames(2);
        return drew;
    };
    feed(0, 0, ":eva!u@h PRIVMSG #mix :hej alle");
    feed(0, 0, ":eva!u@h PRIVMSG #mix :hvor er du?");
    run_frames(3);
    ASSERT_NE(find("#   mix   (2)", "side_list"), nullptr);
    EXPECT_TRUE(rail(art::COLOR_ERROR));
    EXPECT_FALSE(rail(art::COLOR_ACCENT));
    const Item* plain_tab = find("#mix  (2)", "tab_bar");
    ASSERT_NE(plain_tab, nullptr);
    const float plain_width = plain_tab->max.x - plain_tab->min.x;
    // The badge's count is written in the dark of the bars on the accent.
    const auto badge_in = [&](const Item* item) {
        return item && drew_colour(ImRect(item->min, item->max), art::COLOR_BG_DARK) &&
               drew_colour(ImRect(ImVec2(item->max.x - 40, item->min.y), item->max), art::COLOR_ACCENT);
    };
    EXPECT_FALSE(badge_in(find("#   mix   (2)", "side_list")));
    EXPECT_FALSE(badge_in(plain_tab));

    chat::Conversation& mix = shown().conversations[*chat::find_conversation(shown(), "#mix")];
    mix.unread = 1;
    feed(0, 0, ":eva!u@h PRIVMSG #mix :anna?");
    run_frames(3);
    // The count of mentions in a badge of the accent, on the entry and the tab.
    EXPECT_TRUE(badge_in(find("#   mix   (2)", "side_list")));
    const Item* tab = find("#mix  (2)", "tab_bar");
    ASSERT_NE(tab, nullptr);
    EXPECT_GT(tab->max.x - tab->min.x, plain_width);
    EXPECT_TRUE(badge_in(tab));
    EXPECT_TRUE(rail(art::COLOR_ACCENT));
    EXPECT_FALSE(rail(art::COLOR_ERROR));

    // Read, it is gone everywhere.
    click("#   mix   (2)", "side_list");
    run_frames(2);
    EXPECT_EQ(mix.mentions, 0u);
    EXPECT_FALSE(rail(art::COLOR_ACCENT));
    EXPECT_FALSE(rail(art::COLOR_ERROR));
}

// Lines that arrived while the user was elsewhere get "Nye beskeder" above
// the first of them until the user writes there or leaves.
TEST_F(MessageText, TheNewLinesMarkStandsAboveTheFirstUnseenLineUntilTheUserWritesOrLeaves) {
    const auto mark_above = [&](std::string_view text) {
        const Item* mark = find(ui::NEW_LINES_LABEL, "messages");
        if (!mark)
            return false;
        const ImRect line = row(text);
        return mark->max.y <= line.Min.y && line.Min.y - mark->max.y < 12 && drew_colour(ImRect(mark->min, mark->max), art::COLOR_ERROR);
    };
    EXPECT_FALSE(shows(ui::NEW_LINES_LABEL));

    // Away in another conversation.
    click("Status", "tab_bar");
    queue(0, ":eva!u@h PRIVMSG #danmark :første nye");
    queue(0, ":eva!u@h PRIVMSG #danmark :anden nye");
    run_frames(2);
    click("#danmark  (2)", "tab_bar");
    run_frames(2);
    EXPECT_TRUE(mark_above("første nye"));
    // Reading on keeps it; writing there ends it.
    queue(0, ":eva!u@h PRIVMSG #danmark :tredje");
    run_frames(2);
    EXPECT_TRUE(mark_above("første nye"));
    type_text("tak");
    press(ImGuiKey_Enter);
    run_frames(2);
    EXPECT_FALSE(shows(ui::NEW_LINES_LABEL));

    // The window without the focus, even with the conversation shown.
    window.focused = false;
    run_frame();
    queue(0, ":eva!u@h PRIVMSG #danmark :mens du var væk");
    run_frames(2);
    EXPECT_FALSE(shows(ui::NEW_LINES_LABEL));
    window.focused = true;
    run_frames(2);
    EXPECT_TRUE(mark_above("mens du var væk"));
    // Leaving ends it, and coming back without new lines shows none.
    click("Status", "tab_bar");
    click("#danmark", "tab_bar");
    run_frames(2);
    EXPECT_FALSE(shows(ui::NEW_LINES_LABEL));
}

// The desktop is asked for attention by a frame that applied a mention or a
// private message while the window had no focus; the loop takes the wish.
TEST_F(MessageText, AttentionIsAskedForByFramesWithoutTheFocusOnly) {
    struct Case {
        const char* what;
        bool focused;
        std::string line;
        bool attention;
    };
    const Case cases[] = {
        {"mention, window focused", true, ":eva!u@h PRIVMSG #danmark :anna?", false},
        {"mention, window elsewhere", false, ":eva!u@h PRIVMSG #danmark :anna?", true},
        {"private message, window elsewhere", false, ":eva!u@h PRIVMSG anna :hej", true},
        {"private message, window focused", true, ":eva!u@h PRIVMSG anna :hej", false},
        {"channel line, window elsewhere", false, ":eva!u@h PRIVMSG #danmark :hej alle", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        window.focused = k.focused;
        run_frame();
        window.attention = false;
        queue(0, k.line);
        run_frame();
        EXPECT_EQ(window.attention, k.attention);
    }
}

}  // namespace
}  // namespace snakko::window::test
