#pragma once
// A window over connections whose queues the test holds: the connector records
// every connection it is asked for and keeps the task side of its queues, so a
// test reads the lines queued for the server and feeds server lines back.

#include "common/scratch.hpp"
#include "ui/window_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snakko::ui::test {

struct Created {
    net::ConnectionTarget target;
    std::string nick;
    net::TaskEnds ends;
};

class WindowFixture : public ::testing::Test {
protected:
    // No test ever starts a browser: clicked addresses are recorded.
    WindowFixture() {
        window.open_link = [this](const std::string& address) { opened.push_back(address); };
    }

    // Adds a connection through the window's connector and returns its index.
    std::size_t add_connection(net::ConnectionTarget target, std::string nick);
    // A main connection on the local server, registered as "anna" and in
    // #danmark (selected); nothing left in its command queue.
    void start_main_in_danmark();

    // Feeds one server line to the connection made `created_index`-th and
    // applies it to window connection `connection`.
    void feed(std::size_t created_index, std::size_t connection, std::string line);
    void feed_closed(std::size_t created_index, std::size_t connection);
    // Queues a server line without applying it, as the network task would;
    // the next frame applies it.
    void queue(std::size_t created_index, std::string line);
    // Every line queued so far by the connection made `created_index`-th.
    std::vector<std::string> sent(std::size_t created_index);

    chat::ChatConnection& shown() { return shown_connection(window); }
    chat::Conversation& selected() { return shown().conversations[shown().selected]; }
    // Types `line` into the input line and submits it.
    void type(std::string line);

    ::test::TempDir scratch{"snakko-ui"};
    const std::filesystem::path profile = scratch.path;  // SNAKKO_DATA for the test, fresh and empty
    ::test::ScopedEnv profile_folder{"SNAKKO_DATA", ::test::utf8(profile)};
    std::vector<std::unique_ptr<Created>> created;
    std::vector<std::string> opened;  // what the window handed to the browser
    ChatWindow window{[this](net::ConnectionTarget target, std::string nick) {
        auto [ends, task] = net::make_queues();
        created.push_back(std::make_unique<Created>(Created{target, nick, std::move(task)}));
        return chat::ChatConnection(std::move(target), std::move(nick), std::move(ends));
    }};
};

}  // namespace snakko::ui::test
