// The message view, member list and input line driven frame by frame with
// scripted input, over connections whose queues the test holds.

#include "headless.hpp"

#include "../ui/ui_fixture.hpp"
#include "window/conversation_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snakko::window::test {
namespace {

using Lines = std::vector<std::string>;

class ConversationFrames : public ui::test::WindowFixture {
protected:
    // The main connection in #danmark with operators, voiced members and
    // others; the field has the focus after the first frames.
    void SetUp() override {
        WindowFixture::SetUp();
        start_main_in_danmark();
        feed(0, 0, ":snakko 353 anna = #danmark :@anna @Q +bo camilla carl");
        feed(0, 0, ":snakko 366 anna #danmark :End");
        screen.frames(window, 3);
    }

    std::size_t index_of(std::string_view name) { return *chat::find_conversation(shown(), name); }
    chat::Conversation& conversation(std::string_view name) { return shown().conversations[index_of(name)]; }

    void enter() { screen.key(window, ImGuiKey_Enter); }

    Headless screen;
};

TEST_F(ConversationFrames, TypedLineIsSentOnEnterAndTheFieldKeepsTheFocus) {
    screen.type(window, "hej med jer");
    EXPECT_EQ(selected().input_text, "hej med jer");
    enter();
    EXPECT_EQ(sent(0), Lines{"PRIVMSG #danmark :hej med jer"});
    EXPECT_EQ(selected().input_text, "");
    EXPECT_EQ(selected().lines.back().text, "hej med jer");

    // Enter ended the editing; the focus comes back for the next line.
    screen.frames(window, 2);
    screen.type(window, "igen");
    screen.click(window, "Send");
    EXPECT_EQ(sent(0), Lines{"PRIVMSG #danmark :igen"});

    // An empty or blank line sends nothing and only empties the field.
    screen.frames(window, 2);
    enter();
    screen.type(window, "   ");
    enter();
    EXPECT_TRUE(sent(0).empty());
    EXPECT_EQ(selected().input_text, "");
}

TEST_F(ConversationFrames, UpDownBrowseTheHistoryAndTabCompletesWithoutLeavingTheField) {
    for (const char* line : {"/clear 1", "/clear 2"}) {
        screen.type(window, line);
        enter();
        screen.frames(window, 2);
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
        screen.key(window, s.key);
        EXPECT_EQ(selected().input_text, s.text);
    }
    // The cursor went to the end: typing continues the recalled line.
    screen.key(window, ImGuiKey_UpArrow);
    screen.type(window, "0");
    EXPECT_EQ(selected().input_text, "/clear 20");

    // Tab completes the last word from the member list in its order and keeps
    // the focus, so typing goes on after the completed nick.
    screen.key(window, ImGuiKey_A, true);  // select all, typed over next
    screen.type(window, "hej CA");
    screen.key(window, ImGuiKey_Tab);
    EXPECT_EQ(selected().input_text, "hej camilla ");
    screen.key(window, ImGuiKey_Tab);  // nothing left to complete
    EXPECT_EQ(selected().input_text, "hej camilla ");
    screen.type(window, "og bo");
    screen.key(window, ImGuiKey_Tab);
    screen.type(window, "!");
    EXPECT_EQ(selected().input_text, "hej camilla og bo !");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, EveryConversationKeepsItsUnsentText) {
    screen.type(window, "halvfærdig");
    const std::size_t status = 0;
    ui::select_conversation(window, status);
    screen.frames(window, 3);
    EXPECT_EQ(selected().input_text, "");
    screen.type(window, "/list");
    ui::select_conversation(window, index_of("#danmark"));
    screen.frames(window, 3);
    screen.type(window, " linje");
    EXPECT_EQ(conversation("#danmark").input_text, "halvfærdig linje");
    EXPECT_EQ(shown().conversations[status].input_text, "/list");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, PasteJoinsLinesWithSpacesAndTheFieldHoldsFourHundredEightyCharacters) {
    ImGui::SetClipboardText("hej\r\nmed\ndig");
    screen.key(window, ImGuiKey_V, true);
    EXPECT_EQ(selected().input_text, "hej med dig");

    screen.key(window, ImGuiKey_A, true);
    screen.key(window, ImGuiKey_Delete);
    const std::string long_text(470, 'x');
    screen.type(window, long_text);
    screen.type(window, "æøåæøåæøåæøå");
    EXPECT_EQ(selected().input_text, long_text + "æøåæøåæøåæ");
}

TEST_F(ConversationFrames, AnOpenDialogKeepsTheKeyboardFromTheField) {
    screen.type(window, "hej");
    ui::open_dialog(window, ui::DialogKind::JoinChannel);
    screen.frames(window, 3);
    enter();
    EXPECT_EQ(selected().input_text, "hej");
    for (const std::string& line : sent(0))
        EXPECT_FALSE(line.starts_with("PRIVMSG")) << line;
}

TEST_F(ConversationFrames, MemberClickOpensAPrivateConversationAndTheMenuKicks) {
    ASSERT_NE(screen.item("+bo"), nullptr);
    // Oneself and Q are listed but do nothing.
    EXPECT_EQ(screen.item("@anna"), nullptr);
    EXPECT_EQ(screen.item("@Q"), nullptr);

    screen.click(window, "+bo", 1);
    screen.frames(window, 1);
    screen.click(window, "Fjern fra kanal");
    EXPECT_EQ(sent(0), Lines{"KICK #danmark bo :"});
    EXPECT_EQ(selected().name, "#danmark");

    screen.frames(window, 1);
    screen.click(window, "carl");
    EXPECT_EQ(selected().name, "carl");
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(ConversationFrames, WelcomeButtonsOpenTheirDialogsInTheSocialViewOnly) {
    screen.click(window, "+  Ny kanal");
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::JoinChannel);
    ui::close_dialog(window);
    screen.frames(window, 2);
    screen.click(window, "Skift nick", 0, true);  // the identity strip has one too
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::ChangeNick);
    ui::close_dialog(window);

    window.irc_view = true;
    screen.frames(window, 2);
    EXPECT_EQ(screen.item("+  Ny kanal"), nullptr);
}

TEST_F(ConversationFrames, ViewFollowsNewLinesUntilScrolledUpAndAgainAtTheEnd) {
    for (int i = 0; i < 200; ++i)
        chat::push_line(selected(), "bob", "linje " + std::to_string(i));
    screen.frames(window, 3);
    ImGuiWindow* view = screen.window_named("##messages");
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->ScrollMax.y, 0);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);

    const ImVec2 inside(view->Pos.x + view->Size.x / 2, view->Pos.y + view->Size.y / 2);
    screen.wheel(window, inside, 5);
    screen.frames(window, 1);
    const float kept = view->Scroll.y;
    ASSERT_LT(kept, view->ScrollMax.y);
    for (int i = 0; i < 10; ++i)
        chat::push_line(selected(), "bob", "ny " + std::to_string(i));
    screen.frames(window, 3);
    EXPECT_EQ(view->Scroll.y, kept);

    screen.wheel(window, inside, -1000);
    screen.frames(window, 2);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
    const float end = view->ScrollMax.y;
    for (int i = 0; i < 10; ++i)
        chat::push_line(selected(), "", "*** ny linje " + std::to_string(i));
    screen.frames(window, 3);
    EXPECT_GT(view->ScrollMax.y, end);
    EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
}

}  // namespace
}  // namespace snakko::window::test
