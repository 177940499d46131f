#pragma once
// A ChatConnection over a real pair of queues whose task ends the test holds:
// the test plays the network task, feeding events and reading queued lines.

#include "chat/model.hpp"
#include "net/connection.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace snakko::chat {

inline void PrintTo(const ChatLine& l, std::ostream* os) {
    *os << "{" << l.time << " <" << l.sender << "> \"" << l.text << "\"}";
}
inline void PrintTo(const NickConflict& n, std::ostream* os) {
    *os << "{" << n.nick << ", registered=" << n.registered << "}";
}

}  // namespace snakko::chat

namespace snakko::chat::testing {

// (sender, text) of a stored line, without the time stamp.
struct Said {
    std::string sender;
    std::string text;
    friend bool operator==(const Said&, const Said&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Said& s) {
        return os << "<" << s.sender << "> \"" << s.text << "\"";
    }
};

inline std::vector<Said> said(const Conversation& conversation) {
    std::vector<Said> out;
    for (const ChatLine& l : conversation.lines)
        out.push_back({l.sender, l.text});
    return out;
}

inline std::vector<std::string> names(const ChatConnection& c) {
    std::vector<std::string> out;
    for (const Conversation& conversation : c.conversations)
        out.push_back(conversation.name);
    return out;
}

struct Harness {
    explicit Harness(net::ConnectionTarget target = net::Local{}, std::string nick = "nord")
        : Harness(std::move(target), std::move(nick), net::make_queues()) {}

    // Queues server lines and lets the connection apply them, as one frame.
    void feed(const std::vector<std::string>& lines, bool shown = true) {
        for (const std::string& line : lines)
            EXPECT_TRUE(task.events.try_send(net::NetEvent::line(line))) << line;
        process_events(c, shown);
    }
    void close(std::string reason) {
        EXPECT_TRUE(task.events.try_send(net::NetEvent::closed(std::move(reason))));
        process_events(c, true);
    }

    // Every line queued for the server since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto line = task.commands.try_receive())
            out.push_back(std::move(*line));
        return out;
    }

    // By name as the model looks it up; "Status" is the status conversation,
    // which lookups by name never reach.
    std::size_t index_of(std::string_view name) {
        if (name == STATUS)
            return 0;
        auto index = find_conversation(c, name);
        EXPECT_TRUE(index.has_value()) << name;
        return index.value_or(0);
    }
    Conversation& conv(std::string_view name) { return c.conversations.at(index_of(name)); }
    Conversation& selected() { return c.conversations.at(c.selected); }
    const std::string& selected_name() { return selected().name; }

    // The last stored line of a conversation, or an empty Said.
    Said last_of(std::string_view name) {
        const Conversation& conversation = conv(name);
        if (conversation.lines.empty())
            return {};
        return {conversation.lines.back().sender, conversation.lines.back().text};
    }

    // A registered connection, in #danmark with the given members, the queue
    // emptied of what registration sent.
    void register_and_join(std::string channel, std::vector<std::string> members) {
        feed({":srv 001 " + c.nick + " :Velkommen", ":" + c.nick + "!u@h JOIN " + channel});
        std::string list;
        for (const std::string& m : members)
            list += (list.empty() ? "" : " ") + m;
        feed({":srv 353 " + c.nick + " = " + channel + " :" + list, ":srv 366 " + c.nick + " " + channel + " :End"});
        sent();
    }

    net::TaskEnds task;
    ChatConnection c;

private:
    Harness(net::ConnectionTarget target, std::string nick, std::pair<net::ConnectionEnds, net::TaskEnds> queues)
        : task(std::move(queues.second)), c(std::move(target), std::move(nick), std::move(queues.first)) {}
};

}  // namespace snakko::chat::testing
