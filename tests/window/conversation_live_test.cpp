// The input line and the member menu of a window whose main connection runs
// its real network task against the real server, started in this process on
// the fixed local port; a second user talks through a plain chat connection.

#include "frame_fixture.hpp"

#include "common/local_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace snakko::window::test {
namespace {

using namespace std::chrono_literals;

// Sender and text must match exactly; a conversation that does not exist yet gives false, so this
// can be polled while the network catches up.
bool has_line(const chat::ChatConnection& c, std::string_view conversation, std::string_view sender,
              std::string_view text) {
    const auto index = chat::find_conversation(c, conversation);
    if (!index)
        return false;
    const auto& lines = c.conversations[*index].lines;
    return std::any_of(lines.begin(), lines.end(),
                       [&](const chat::ChatLine& l) { return l.sender == sender && l.text == text; });
}

// Compares the listed name with its prefix: "@alice" matches only once she is listed as operator,
// and "bob" only while he has no prefix.
bool lists(const chat::ChatConnection& c, std::string_view conversation, std::string_view member) {
    const auto index = chat::find_conversation(c, conversation);
    if (!index)
        return false;
    const auto& members = c.conversations[*index].members;
    return std::find(members.begin(), members.end(), member) != members.end();
}

// Two real connections to one in-process server: alice's through the window and bob's without one.
// Since the replies arrive on the network's own time, the tests poll with frames_until instead of
// expecting a result after a fixed number of frames.
class LiveConversation : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        server_.emplace();
        // Skipping returns from here with bob_ still empty, but TearDown runs all the same and
        // therefore checks for him.
        if (!server_->failure().empty())
            GTEST_SKIP() << "local port not available: " << server_->failure();
        // Must come before add_connection, which uses this connector. It replaces the one that
        // records queues, so feed and sent have nothing to work on in these tests.
        window.connector = ui::network_connector(net::RepaintHandle{});
        add_connection(net::Local{}, "alice");
        bob_.emplace(chat::ChatConnection::start(net::Local{}, "bob", net::RepaintHandle{}));
        // Waits for both sides: alice must see bob in the channel and bob must have the channel
        // open, or the first line could be sent too early.
        ASSERT_TRUE(frames_until([&] {
            return lists(shown(), "#danmark", "bob") && chat::find_conversation(*bob_, "#danmark");
        }));
        run_frames(3);  // the field takes the focus
    }

    void TearDown() override {
        // Dropping the command senders ends the network tasks before the
        // server's runtime goes.
        if (bob_)
            bob_->commands = net::CommandSender{};
        for (chat::ChatConnection& c : window.connections)
            c.commands = net::CommandSender{};
        // Keeps taking events until each connection reports its queue closed. The result is
        // ignored, so a task that hangs delays the teardown by about ten seconds but does not stop
        // it.
        frames_until([&] {
            return (!bob_ || bob_->events.closed()) &&
                   std::all_of(window.connections.begin(), window.connections.end(),
                               [](chat::ChatConnection& c) { return c.events.closed(); });
        });
        // The connections go before the server they talk to.
        window.connections.clear();
        bob_.reset();
        server_.reset();
        FrameFixture::TearDown();
    }

    // Window frames (each applies the window's events) while bob takes his,
    // until `done` holds or ten seconds have passed.
    bool frames_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            run_frame();
            if (bob_)
                chat::process_events(*bob_, true);
            // Tested before the deadline, so even a late success counts and at least one frame has
            // run.
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            // Gives the network threads time to work between frames without spinning.
            std::this_thread::sleep_for(5ms);
        }
    }

    // Valid only after SetUp has got past the skip, since an empty optional must not be
    // dereferenced.
    chat::ChatConnection& bob() { return *bob_; }

private:
    // Optional, so that the server starts inside SetUp and TearDown can choose when it ends.
    std::optional<::test::InProcessServer> server_;
    std::optional<chat::ChatConnection> bob_;
};

TEST_F(LiveConversation, ATypedLineReachesTheOtherUserAndTheAnswerComesBack) {
    type_text("hej bob");
    press(ImGuiKey_Enter);
    // The field empties on Enter itself, without waiting for the server.
    EXPECT_EQ(selected().input_text, "");
    ASSERT_TRUE(frames_until([&] { return has_line(bob(), "#danmark", "alice", "hej bob"); }));
    EXPECT_TRUE(has_line(shown(), "#danmark", "alice", "hej bob"));

    // Bob has no window, so his input goes straight to the chat layer.
    chat::execute_input(bob(), "hej alice");
    EXPECT_TRUE(frames_until([&] { return has_line(shown(), "#danmark", "bob", "hej alice"); }));
}

TEST_F(LiveConversation, TheMemberMenuKicksWithAnEmptyReason) {
    type_text("/join #klub");
    press(ImGuiKey_Enter);
    // Waits for the operator prefix and not just the channel, because the kick below needs that
    // right.
    ASSERT_TRUE(frames_until([&] { return lists(shown(), "#klub", "@alice"); }));
    chat::execute_input(bob(), "/join #klub");
    // Both views must agree before the kick; otherwise the later check that bob is gone could hold
    // before he had joined.
    ASSERT_TRUE(frames_until([&] { return lists(shown(), "#klub", "bob") && chat::find_conversation(bob(), "#klub"); }));
    ASSERT_EQ(selected().name, "#klub");

    // Limited to the member panel, as the name may also be drawn among the messages.
    right_click("bob", "members");
    // The menu needs a frame to appear before its entry can be clicked.
    run_frame();
    click("Fjern fra kanal");
    // The kick has arrived when bob's conversation is gone, alice's list has dropped him, and his
    // remaining channel holds a notice with an empty sender. With no reason given, the notice ends
    // after alice's name.
    EXPECT_TRUE(frames_until([&] {
        return !chat::find_conversation(bob(), "#klub") && !lists(shown(), "#klub", "bob") &&
               has_line(bob(), "#danmark", "", "Du blev fjernet fra #klub af alice.");
    }));
}

}  // namespace
}  // namespace snakko::window::test
