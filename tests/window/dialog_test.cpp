// The dialog host and its forms, driven through the real frame.

#include "frame_fixture.hpp"

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::window;
using snakko::window::test::FrameFixture;

namespace {

// This is the multiplication sign, not the letter x. Labels are compared exactly, so a plain "x"
// would never find the close button.
constexpr const char* CLOSE = "\u00D7";

// The helpers here look labels up among the items of the last frame, so a test starts its
// connection and draws a frame before it calls them.
class Dialog : public FrameFixture {
protected:
    // A click that opens a dialog, and the two frames until it is measured,
    // shown and its field has the focus.
    void open_by_click(std::string_view label, std::string_view panel) {
        // The click runs three frames of its own (pointer, press, release), and the release is
        // what opens the dialog. The two frames below come on top of those.
        click(label, panel);
        run_frames(2);
    }

    // Opens JoinChannel with the "+" of KANALER and types into its field.
    void open_join_and_type(std::string_view text) {
        open_by_click("+", "side_list");
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later checks
        // may fail as a consequence.
        ASSERT_EQ(window.dialog_kind, ui::DialogKind::JoinChannel);
        type_text(text);
        // Equality shows two things: the field had the focus when the characters came, and it was
        // empty before them.
        ASSERT_EQ(window.dialog_text, text);
    }
};

TEST_F(Dialog, AClickOpensTheDialogFromTheNextFrameOn) {
    start_main_in_danmark("anna");
    run_frame();
    click("Hjælp", "top_bar");
    // The click's frame opened it and asked for the next frame, nothing more.
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::Commands);
    // The flag is set anew by each frame, so this one speaks of the release frame only.
    EXPECT_TRUE(repaint);
    // The items are cleared at the start of each frame. The panel's absence therefore means that
    // the release frame itself did not draw the dialog.
    EXPECT_FALSE(shows("panel:dialog"));
    run_frame();
    EXPECT_TRUE(shows("panel:dialog"));
    // The toolkit measures a new pop-up in its first frame and shows it from
    // the second (the loop draws that one at once); centred in the window.
    run_frame();
    EXPECT_TRUE(shows(CLOSE, "dialog"));
    const ImRect dialog = panel("dialog");
    // The fixture's window is 1210 by 760 at scale 1, so its middle is 605, 380. One pixel of
    // rounding is allowed.
    EXPECT_NEAR(dialog.GetCenter().x, 605, 1);
    EXPECT_NEAR(dialog.GetCenter().y, 380, 1);
}

TEST_F(Dialog, EnterInTheFieldSubmits) {
    start_main_in_danmark("anna");
    run_frame();
    open_join_and_type("mix");
    press(ImGuiKey_Enter);
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    // The field held "mix"; the channel sign is added on the way to the server.
    EXPECT_EQ(sent(0), std::vector<std::string>{"JOIN #mix"});
    // The press ran two frames, key down and key up. The request for the input line's focus may
    // thus still be waiting or already be granted, and either is right.
    EXPECT_TRUE(window.focus_request || ImGui::GetIO().WantTextInput);
}

TEST_F(Dialog, BackdropClickEscapeAndTheCloseButtonCloseWithoutSubmitting) {
    start_main_in_danmark("anna");
    run_frame();
    enum class Way { Backdrop, Escape, CloseButton };
    for (const Way way : {Way::Backdrop, Way::Escape, Way::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Set again in each round because closing is expected to clear it. Set only once, the
        // check for it below would prove nothing from the second round on.
        shown().pending_invite = "#danmark";
        open_join_and_type("mix");
        if (way == Way::Backdrop)
            click_at(ImVec2(5, 5));
        else if (way == Way::Escape)
            press(ImGuiKey_Escape);
        else
            click(CLOSE, "dialog");
        EXPECT_EQ(window.dialog_kind, std::nullopt);
        EXPECT_TRUE(sent(0).empty());
        EXPECT_EQ(shown().pending_invite, std::nullopt);
        // The items still describe the frame in which the dialog was closed, which may have drawn
        // it. One more frame shows that it is gone.
        run_frame();
        EXPECT_FALSE(shows(CLOSE, "dialog"));
    }
}

TEST_F(Dialog, SubmittingAndClosingInOneFrameOnlyCloses) {
    start_main_in_danmark("anna");
    run_frame();
    open_join_and_type("mix");
    // Both keys go down in the same frame, so the form sees a submission and a close at once. The
    // empty queue below shows that the close wins.
    press_together({ImGuiKey_Enter, ImGuiKey_Escape});
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(Dialog, ARefusedSubmissionKeepsTheDialogWithItsMessage) {
    start_main_in_danmark("anna");
    run_frame();
    // The space inside the name is what gets this submission refused, while "mix" alone goes
    // through in the tests above.
    open_join_and_type("mix dk");
    click("Gå ind", "dialog");
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::JoinChannel);
    EXPECT_EQ(window.dialog_message, ui::FIELD_MESSAGE);
    EXPECT_TRUE(sent(0).empty());
}

TEST_F(Dialog, EveryFormsButtonSubmitsOnAClick) {
    start_main_in_danmark("anna");
    run_frame();
    struct Case {
        std::string name;
        ui::DialogKind kind;
        bool register_mode;
        std::string text;
        std::string button;
        // Empty for the private conversation, which opens without a line to the server. That case
        // is checked by looking for the conversation instead.
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"join", ui::DialogKind::JoinChannel, false, "mix", "Gå ind", {"JOIN #mix"}},
        {"log in", ui::DialogKind::Account, false, "anna", "Log ind", {"SNAKKO LOGIN anna :hemmeligt-ord"}},
        {"create", ui::DialogKind::Account, true, "anna", "Opret konto", {"SNAKKO REGISTER anna :hemmeligt-ord"}},
        {"private", ui::DialogKind::PrivateMessage, false, "luna", "Åbn samtale", {}},
        {"nick", ui::DialogKind::ChangeNick, false, "anne", "Skift nick", {"NICK anne"}},
        {"topic", ui::DialogKind::ChannelTopic, false, "Fredag", "Gem", {"TOPIC #danmark :Fredag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the dialog opens, and opening must leave it alone: the "create" case expects
        // REGISTER, the "log in" case LOGIN, from the same kind of dialog.
        window.register_mode = c.register_mode;
        ui::open_dialog(window, c.kind);
        if (c.kind == ui::DialogKind::ChannelTopic)
            window.topic_channel = "#danmark";
        run_frames(2);
        // A form may open with text in it, as the nick form does with "anna", and typed characters
        // would join that text. The frame after the clearing lets the field take over the empty
        // text before any typing.
        window.dialog_text.clear();
        run_frame();
        type_text(c.text);
        if (c.kind == ui::DialogKind::Account) {
            // The focus is in the name field, so the password field has to be clicked before its
            // text is typed.
            click("##password", "dialog");
            type_text("hemmeligt-ord");
        }
        // For the account form this also shows that the password did not end up in the name field.
        ASSERT_EQ(window.dialog_text, c.text);
        // The button is the last item of its label: the account form's
        // choice above it reads the same.
        const Item* button = nullptr;
        // For "Log ind", nth 0 finds the choice, nth 1 the button and nth 2 nothing, which ends
        // the loop with the button kept. Forms with a single match stop at nth 1.
        for (int nth = 0; const Item* item = find(c.button, "dialog", nth); ++nth)
            button = item;
        ASSERT_NE(button, nullptr);
        // The centre is worked out before click_at runs its frames. Those clear the items, so
        // `button` must not be used after this line.
        click_at(button->centre());
        EXPECT_EQ(window.dialog_kind, std::nullopt);
        EXPECT_EQ(sent(0), c.sent);
        if (c.kind == ui::DialogKind::PrivateMessage) {
            EXPECT_TRUE(chat::find_conversation(shown(), "luna").has_value());
        }
        // A failed EXPECT above does not stop the loop, so the dialog may still be open. Closing
        // it here keeps one case from spoiling the next.
        ui::close_dialog(window);
        run_frame();
    }
}

TEST_F(Dialog, EveryKindDrawsItsControls) {
    start_main_in_danmark("anna");
    shown().pending_invite = "#danmark";
    struct Case {
        ui::DialogKind kind;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {ui::DialogKind::JoinChannel, {"##dialog_text", "Gå ind"}},
        {ui::DialogKind::Account, {"Log ind", "Opret konto", "##dialog_text", "##password"}},
        {ui::DialogKind::AddNetwork,
         {ui::preset_label(ui::PRESET_NETWORKS[0]), ui::preset_label(ui::PRESET_NETWORKS[2]), "##dialog_text",
          "Forbind"}},
        {ui::DialogKind::Commands, {CLOSE}},
        {ui::DialogKind::PrivateMessage, {"##dialog_text", "Åbn samtale"}},
        {ui::DialogKind::ChangeNick, {"##dialog_text", "Skift nick"}},
        {ui::DialogKind::ChannelTopic, {"##dialog_text", "Gem"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ui::dialog_title(c.kind));
        ui::open_dialog(window, c.kind);
        run_frames(2);
        for (const std::string& label : c.labels)
            EXPECT_TRUE(shows(label, "dialog")) << label;
        // Checked both ways: the list of commands must have no text field, and each other kind
        // must have one.
        EXPECT_EQ(shows("##dialog_text", "dialog"), c.kind != ui::DialogKind::Commands);
        ui::close_dialog(window);
        run_frame();
    }
}

TEST_F(Dialog, TheAccountChoiceSwitchesTheButton) {
    start_main_in_danmark("anna");
    run_frame();
    open_by_click("Log ind", "top_bar");
    EXPECT_FALSE(window.register_mode);
    EXPECT_NE(find("Log ind", "dialog", 1), nullptr);  // the choice and the button
    click("Opret konto", "dialog");
    EXPECT_TRUE(window.register_mode);
    // A second match exists only when the button has taken the label of the new choice; before the
    // click only the choice itself read so.
    EXPECT_NE(find("Opret konto", "dialog", 1), nullptr);
}

TEST_F(Dialog, APresetNetworkConnectsAtOnce) {
    start_main_in_danmark("anna");
    run_frame();
    open_by_click("Netværk  +", "top_bar");
    click(ui::preset_label(ui::PRESET_NETWORKS[0]), "dialog");
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    // The first connection is the main one, so the preset's is at index 1, which must also be the
    // one shown.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1]->target, (net::ConnectionTarget{net::Irc{"irc.libera.chat", 6697}}));
    EXPECT_EQ(window.shown, 1u);
}

TEST_F(Dialog, ANickConflictShowsItsDialogOnTheMainConnectionAtOnce) {
    add_connection(net::Local{}, "anna");
    add_connection(net::Irc{"irc.libera.chat", 6697}, "anna");
    // The other network is shown first, so that the change to connection 0 below can only come
    // from the conflict.
    window.shown = 1;
    run_frame();
    queue(0, ":snakko 400 * :Nicket er registreret. Log ind.");
    run_frame();
    // The welcome uses the nick the connection holds after the refusal, read only once that frame
    // has run. The dialog must still offer the refused "anna".
    queue(0, ":snakko 001 " + window.connections[0].nick + " :Velkommen");
    run_frame();
    EXPECT_EQ(window.shown, 0u);
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::Account);
    EXPECT_EQ(window.dialog_text, "anna");
    // Opened before the panels, so drawn in the same frame.
    EXPECT_TRUE(shows("##password"));
}

TEST_F(Dialog, ADialogClosedByEventsStopsBlockingTheWindow) {
    start_main_in_danmark("anna");
    // The second channel is there to be lost: the kick below removes it while #danmark and the
    // connection remain.
    feed(0, 0, ":anna!u@h JOIN #mix");
    run_frame();
    ui::open_dialog(window, ui::DialogKind::ChannelTopic);
    run_frames(3);
    ASSERT_TRUE(shows("panel:dialog"));
    // A kick from #mix takes the topic dialog's channel away.
    queue(0, ":bob!u@h KICK #mix anna :ud");
    run_frames(2);
    EXPECT_EQ(window.dialog_kind, std::nullopt);
    EXPECT_FALSE(shows("panel:dialog"));
    // Nothing stays open in the toolkit: Escape and the member menu ask it
    // whether a pop-up is open.
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    // Clicks reach the window again.
    click("Status", "tab_bar");
    // Index 0 is the status conversation. A pop-up left open in the toolkit would have swallowed
    // this click.
    EXPECT_EQ(shown().selected, 0u);
}

TEST_F(Dialog, TheIdentityStripOpensTheNickDialog) {
    start_main_in_danmark("anna");
    run_frame();
    // The welcome in the message view has a button of the same label, so the panel decides which
    // one is clicked.
    click("Skift nick", "side_list");
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::ChangeNick);
    EXPECT_EQ(window.dialog_text, "anna");
}

TEST_F(Dialog, TheChannelSubtitleOpensTheTopicDialog) {
    start_main_in_danmark("anna");
    run_frame();
    click("Tilføj et emne", "header");
    EXPECT_EQ(window.dialog_kind, ui::DialogKind::ChannelTopic);
    // The dialog keeps the name of the channel it was opened for, apart from its text.
    EXPECT_EQ(window.topic_channel, "#danmark");
}

}  // namespace
