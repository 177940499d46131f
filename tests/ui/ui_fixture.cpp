/*
 * Plays the network side of a ChatWindow for the tests. Server lines go into a connection's event
 * queue and are applied by chat::process_events, and what the window queued for the server is read
 * back from the command queue. A connection must be added first, since both directions index into
 * the recorded ones.
 */
#include "ui_fixture.hpp"

#include "ui/actions.hpp"


namespace snakko::ui::test {

std::size_t WindowFixture::add_connection(net::ConnectionTarget target, std::string nick) {
    window.connections.push_back(window.connector(std::move(target), std::move(nick)));
    return window.connections.size() - 1;
}

// Uses index 0 throughout, so it must make the test's first connection. Reading sent(0) also
// empties the queue of the JOIN.
void WindowFixture::start_main_in_danmark(const std::string& nick) {
    add_connection(net::Local{}, nick);
    feed(0, 0, ":snakko 001 " + nick + " :Velkommen til Snakkonet");
    feed(0, 0, ":" + nick + "!snakko@127.0.0.1 JOIN #danmark");
    ASSERT_EQ(sent(0), std::vector<std::string>{"JOIN #danmark"});
    ASSERT_TRUE(window.connections[0].registered);
    ASSERT_EQ(selected().name, "#danmark");
    window.connections[0].nick_to_save.reset();
}

void WindowFixture::feed(std::size_t created_index, std::size_t connection, std::string line) {
    ASSERT_TRUE(created[created_index]->ends.events.try_send(net::NetEvent::line(std::move(line))));
    // The second argument tells whether this connection is the one on screen.
    chat::process_events(window.connections[connection], connection == window.shown);
}

void WindowFixture::queue(std::size_t created_index, std::string line) {
    ASSERT_TRUE(created[created_index]->ends.events.try_send(net::NetEvent::line(std::move(line))));
}

void WindowFixture::feed_closed(std::size_t created_index, std::size_t connection) {
    ASSERT_TRUE(created[created_index]->ends.events.try_send(net::NetEvent::closed("Forbindelsen blev lukket.")));
    chat::process_events(window.connections[connection], connection == window.shown);
}

// Takes the lines out, so a second call returns only what was queued since.
std::vector<std::string> WindowFixture::sent(std::size_t created_index) {
    std::vector<std::string> lines;
    // The queue holds at most 64 lines; the bound only guards a broken queue.
    for (int i = 0; i < 1000; ++i) {
        auto line = created[created_index]->ends.commands.try_receive();
        if (!line)
            break;
        lines.push_back(std::move(*line));
    }
    return lines;
}

void WindowFixture::type(std::string line) {
    selected().input_text = std::move(line);
    submit_input(window);
}

}  // namespace snakko::ui::test
