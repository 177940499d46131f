// The message view, member list and input line driven frame by frame with
// scripted input, over connections whose queues the test holds.

#include "frame_fixture.hpp"

#include "art/crop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace snakko::window::test {
namespace {

using Lines = std::vector<std::string>;

class ConversationFrames : public FrameFixture {
protected:
    // The main connection in #danmark with operators, voiced members and
    // others; the field has the focus after the first frames.
    void SetUp() override {
        FrameFixture::SetUp();
        start_main_in_danmark("anna");
        feed(0, 0, ":snakko 353 anna = #danmark :@anna @Q +bo camilla carl");
        feed(0, 0, ":snakko 366 anna #danmark :End");
        run_frames(3);
    }

    std::size_t index_of(std::string_view name) { return *chat::find_conversation(shown(), name); }
    chat::Conversation& conversation(std::string_view name) { return shown().conversations[index_of(name)]; }

    void enter() { press(ImGuiKey_Enter); }
};

TEST_F(ConversationFrames, TypedLineIsSentOnEnterAndTheFieldKeepsTheFocus) {
    type_text("hej med jer");
    EXPECT_EQ(selected().input_text, "hej med jer");
    enter();
    EXPECT_EQ(sent(0), Lines{"PRIVMSG #danmark :hej med jer"});
    EXPECT_EQ(selected().input_text, "");
    EXPECT_EQ(selected().lines.back().text, "hej med jer");

    // Enter ended the editing; the focus comes back for the next line.
    run_frames(2);
    type_text("igen");
    click("Send");
    EXPECT_EQ(sent(0), Lines{"PRIVMSG #danmark :igen"});

    // An empty or blank line sends nothing and only empties the field.
    run_frames(2);
    enter();
    type_text("   ");
    enter();
    EXPECT_TRUE(sent(0).empty());
    EXPECT_EQ(selected().input_text, "");
}

TEST_F(ConversationFrames, UpDownBrowseTheHistoryAndTabCompletesWithoutLeavingTheField) {
    for (const char* line : {"/clear 1", "/clear 2"}) {
        type_text(line);
        enter();
        run_frames(2);
    }
    struct Step {
        ImGuiKey key;
        std::string text;
    };
    const Step steps[] = {
        {ImGuiKey_UpArrow, "/clear 2"},
        {ImGuiKey_UpArrow, "/clear 1"},
        {ImGuiKey_UpArrow, "/clear 1"},
        {ImGuiKey_DownArrow, "/clear 2"},
        {ImGuiKey_DownArrow, ""},
    };
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_EQ(selected().input_text, s.text);
    }
    // The cursor went to the end: typing continues the recalled line.
    press(ImGuiKey_UpArrow);
    type_text("0");
    EXPECT_EQ(selected().input_text, "/clear 20");

    // Tab completes the last word from the member list in its order and keeps
    // the focus, so typing goes on after the completed nick.
    press_with_ctrl(ImGuiKey_A);  // select all, typed over next
    type_text("hej CA");
    press(ImGuiKey_Tab);
    EXPECT_EQ(selected().input_text, "hej camilla ");
    press(ImGuiKey_Tab);  // nothing left to complete
    EXPECT_EQ(selected().input_text, "hej camilla ");
    type_text("og bo");
    press(ImGuiKey_Tab);
    type_text("!");
    EXPECT_EQ(selected().input_text, "hej camilla og bo !");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, EveryConversationKeepsItsUnsentText) {
    type_text("halvfærdig");
    const std::size_t status = 0;
    ui::select_conversation(window, status);
    run_frames(3);
    EXPECT_EQ(selected().input_text, "");
    type_text("/list");
    ui::select_conversation(window, index_of("#danmark"));
    run_frames(3);
    type_text(" linje");
    EXPECT_EQ(conversation("#danmark").input_text, "halvfærdig linje");
    EXPECT_EQ(shown().conversations[status].input_text, "/list");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, PasteJoinsLinesWithSpacesAndTheFieldHoldsFourHundredEightyCharacters) {
    ImGui::SetClipboardText("hej\r\nmed\ndig");
    press_with_ctrl(ImGuiKey_V);
    EXPECT_EQ(selected().input_text, "hej med dig");

    press_with_ctrl(ImGuiKey_A);
    press(ImGuiKey_Delete);
    const std::string long_text(470, 'x');
    type_text(long_text);
    type_text("æøåæøåæøåæøå");
    EXPECT_EQ(selected().input_text, long_text + "æøåæøåæøåæ");
}

TEST_F(ConversationFrames, AnOpenDialogKeepsTheKeyboardFromTheField) {
    type_text("hej");
    ui::open_dialog(window, ui::DialogKind::JoinChannel);
    run_frames(3);
    enter();
    EXPECT_EQ(selected().input_text, "hej");
    for (const std::string& line : sent(0))
        EXPECT_FALSE(line.starts_with("PRIVMSG")) << line;
}

TEST_F(ConversationFrames, MemberClickOpensAPrivateConversationAndTheMenuKicks) {
    ASSERT_NE(find("+bo"), nullptr);
    // Oneself and Q are listed but do nothing.
    EXPECT_EQ(find("@anna"), nullptr);
    EXPECT_EQ(find("@Q"), nullptr);

    right_click("+bo");
    run_frames(1);
    click("Fjern fra kanal");
    EXPECT_EQ(sent(0), Lines{"KICK #danmark bo :"});
    EXPECT_EQ(selected().name, "#danmark");

    run_frames(1);
    click("carl");
    EXPECT_EQ(selected().name, "carl");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, WelcomeButtonsOpenTheirDialogsInTheSocialViewOnly) {
    click("+  Ny kanal");
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::JoinChannel);
    ui::close_dialog(window);
    run_frames(2);
    click("Skift nick", "messages");  // the identity strip has one too
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::ChangeNick);
    ui::close_dialog(window);

    window.irc_view = true;
    run_frames(2);
    EXPECT_EQ(find("+  Ny kanal"), nullptr);
}

TEST_F(ConversationFrames, ViewFollowsNewLinesUntilScrolledUpAndAgainAtTheEnd) {
    for (int i = 0; i < 200; ++i)
        chat::push_line(selected(), "bob", "linje " + std::to_string(i));
    run_frames(3);
    ImGuiWindow* view = window_named("##messages");
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->ScrollMax.y, 0);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);

    const ImVec2 inside(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2);
    wheel(inside, 5);
    run_frames(1);
    const float kept = view->Scroll.y;
    ASSERT_LT(kept, view->ScrollMax.y);
    for (int i = 0; i < 10; ++i)
        chat::push_line(selected(), "bob", "ny " + std::to_string(i));
    run_frames(3);
    EXPECT_EQ(view->Scroll.y, kept);

    wheel(inside, -1000);
    run_frames(2);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
    const float end = view->ScrollMax.y;
    for (int i = 0; i < 10; ++i)
        chat::push_line(selected(), "", "*** ny linje " + std::to_string(i));
    run_frames(3);
    EXPECT_GT(view->ScrollMax.y, end);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
}

// A full log drops its oldest line for each new one. Scrolled up, the reader
// keeps the text in front of them, also when the new first line gains its
// header (the line before it in its run is dropped).
TEST_F(ConversationFrames, AScrolledUpViewKeepsItsTextWhenTheFullLogDropsLines) {
    int numbered = 0;
    auto push = [&](int count) {
        for (int i = 0; i < count; ++i, ++numbered) {
            char text[32];
            std::snprintf(text, sizeof text, "linje %04d", numbered);
            chat::push_line(selected(), numbered / 2 % 2 ? "bob" : "eva", text);
        }
    };
    for (const bool irc_view : {false, true}) {
        SCOPED_TRACE(irc_view ? "IRC view" : "Social view");
        window.irc_view = irc_view;
        push(static_cast<int>(chat::MAX_LINES));
        run_frames(3);
        ImGuiWindow* view = window_named("##messages");
        ASSERT_NE(view, nullptr);
        wheel(ImVec2(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2), 30);
        run_frames(2);
        auto top_row = [&]() -> const Item* {
            for (const Item& item : items)
                if (item.label.starts_with("row:linje") && item.min.y >= view->Pos.y)
                    return &item;
            return nullptr;
        };
        ASSERT_NE(top_row(), nullptr);
        const Item before = *top_row();

        for (const int count : {21, 1, 22}) {
            push(count);
            run_frames(3);
            const Item* after = find(before.label, "messages");
            ASSERT_NE(after, nullptr) << before.label;
            EXPECT_EQ(after->min.y, before.min.y) << before.label << " after " << count << " more";
            EXPECT_LT(view->Scroll.y, view->ScrollMax.y);
        }
        wheel(ImVec2(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2), -10000);
        run_frames(2);
    }
}

// Only this program's servers reserve "Q": elsewhere a user called Q has no
// badge and no service colour in the messages or the member list.
TEST_F(FrameFixture, QIsDressedAsTheServiceOnlyOnThisProgramsServers) {
    const net::ConnectionTarget targets[] = {net::Local{}, net::Irc{"irc.example.net", 6697}};
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        const bool service = !std::holds_alternative<net::Irc>(targets[i]);
        SCOPED_TRACE(service ? "local server" : "IRC network");
        const std::size_t at = add_connection(targets[i], "anna");
        window.shown = at;
        feed(i, at, ":srv 001 anna :Velkommen");
        feed(i, at, ":anna!a@h JOIN #mix");
        feed(i, at, ":srv 353 anna = #mix :@Q anna eva");
        feed(i, at, ":srv 366 anna #mix :End");
        feed(i, at, ":Q!q@h PRIVMSG #mix :Kanalen er registreret.");
        feed(i, at, ":eva!e@h PRIVMSG #mix :hej");
        run_frames(3);
        EXPECT_EQ(drew_colour(panel("members"), art::COLOR_Q), service);
        EXPECT_EQ(drew_colour(panel("messages"), art::COLOR_Q), service);
        EXPECT_EQ(drew_colour(panel("messages"), art::COLOR_ACCENT_STRONG), service);  // the badge
    }
}

// Where "Q" is an ordinary nick, an own nick "Q" is oneself in every picture:
// the identity strip, the member row and the message row show the own avatar.
TEST_F(FrameFixture, AnOwnNickQElsewhereHasTheOwnAvatarEverywhere) {
    add_connection(net::Irc{"irc.example.net", 6697}, "Q");
    feed(0, 0, ":srv 001 Q :Velkommen");
    feed(0, 0, ":Q!q@h JOIN #mix");
    feed(0, 0, ":srv 353 Q = #mix :Q");
    feed(0, 0, ":srv 366 Q #mix :End");
    type("hej");
    run_frames(3);
    // The centre of what the avatar sheet drew inside `rect`, in texture coordinates.
    auto avatar_centre = [&](const ImRect& rect) {
        ImVec2 min(1, 1);
        ImVec2 max(0, 0);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList& list = *data->CmdLists[i];
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                if (cmd.TextureId != cx->art().nicks.texture)
                    continue;
                for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                    const ImDrawIdx index = list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)];
                    const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + index)];
                    if (rect.Contains(v.pos)) {
                        min = ImMin(min, v.uv);
                        max = ImMax(max, v.uv);
                    }
                }
            }
        }
        return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    };
    const art::UvRect own = art::avatar_uv(0);
    for (const char* where : {"identity", "members", "messages"}) {
        SCOPED_TRACE(where);
        const ImVec2 centre = avatar_centre(panel(where));
        EXPECT_NEAR(centre.x, (own.u0 + own.u1) / 2, 0.01f);
        EXPECT_NEAR(centre.y, (own.v0 + own.v1) / 2, 0.01f);
    }
}

// The view steps over lines out of view by the height they had when drawn;
// the picture must be the one a full layout draws.
TEST_F(ConversationFrames, SteppingOverMeasuredLinesDrawsTheSamePicture) {
    const std::string long_text(40, 'x');
    for (int i = 0; i < 240; ++i) {
        const std::string sender = i % 9 == 0 ? "" : i % 4 == 0 ? "Q" : "bruger" + std::to_string(i / 3);
        std::string text = "linje " + std::to_string(i);
        for (int k = 0; k < i % 13; ++k)
            text += " " + long_text;
        chat::push_line(selected(), sender, text);
    }
    auto vertices = [&] {
        std::vector<std::tuple<float, float, float, float, ImU32>> out;
        const ImRect area = panel("messages");
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (area.Contains(v.pos))
                    out.emplace_back(v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col);
        return out;
    };
    for (const bool irc_view : {false, true}) {
        SCOPED_TRACE(irc_view ? "IRC view" : "Social view");
        window.irc_view = irc_view;
        run_frames(3);
        ImGuiWindow* view = window_named("##messages");
        ASSERT_NE(view, nullptr);
        wheel(ImVec2(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2), 12);
        run_frames(2);
        const auto measured = vertices();
        const float scroll = view->Scroll.y;
        const float scroll_max = view->ScrollMax.y;
        ASSERT_GT(scroll, 0);
        ASSERT_LT(scroll, scroll_max);

        window.conversation_view.heights = {};  // everything laid out again
        run_frame();
        EXPECT_EQ(view->Scroll.y, scroll);
        EXPECT_EQ(view->ScrollMax.y, scroll_max);
        EXPECT_EQ(vertices(), measured);
    }
}

// "!" marks the program's own error lines, not a user's bot command.
TEST_F(ConversationFrames, OnlyTheProgramsOwnLinesAreDrawnAsErrors) {
    for (const bool irc_view : {false, true}) {
        SCOPED_TRACE(irc_view ? "IRC view" : "Social view");
        window.irc_view = irc_view;
        chat::select_conversation(shown(), chat::open_conversation(shown(), "#mix"));
        selected().lines.clear();
        chat::push_line(selected(), "eva", "!vote ja");
        run_frames(3);
        EXPECT_FALSE(drew_colour(panel("messages"), art::COLOR_ERROR));
        chat::push_line(selected(), "", "! Forkert adgangskode.");
        run_frames(2);
        EXPECT_TRUE(drew_colour(panel("messages"), art::COLOR_ERROR));
    }
}

}  // namespace
}  // namespace snakko::window::test
