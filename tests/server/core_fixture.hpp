#pragma once
// Drives the dispatcher directly: a ServerState over a real store in a fresh
// temp folder, real outboxes, and helpers to send a line as a connection and
// read what was queued for one.

#include "common/scratch.hpp"
#include "queued_lines.hpp"
#include "server/dispatch.hpp"
#include "server/outbox.hpp"
#include "server/state.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace snakko::server::test {

using Lines = std::vector<std::string>;
using Reply = std::optional<std::string>;

inline const Reply OK = std::nullopt;

// The reply a handler's result gives: nothing, or the refusal's text.
inline Reply reply(const Result<>& done) { return done ? OK : Reply(done.error().text); }

class ServerCore : public ::testing::Test {
protected:
    void SetUp() override {
        start();
    }

    void TearDown() override {
        state_.reset();
    }

    std::filesystem::path database() const { return dir_.path / "snakko.sqlite"; }

    db::Store open_store() {
        // value() throws on failure, which the test reports with the text.
        return db::open_store(database()).value();
    }

    // A server start on the same database file: every connection is gone.
    void start() {
        state_.reset();
        outboxes_.clear();
        db::Store store = open_store();
        auto rooms = store.load_rooms();
        ASSERT_TRUE(rooms) << rooms.error().text;
        state_.emplace(make_state(std::move(store), *rooms, rules_));
    }

    // The next start() serves under these rules.
    void use_rules(const ServerRules& rules) {
        rules_ = rules;
        start();
    }

    ServerState& state() { return *state_; }

    ConnectionId connect() {
        const ConnectionId id = ++next_id_;
        auto outbox = std::make_shared<Outbox>(io_.get_executor());
        outboxes_[id] = outbox;
        add_user(state(), id, outbox);
        return id;
    }

    // A connection that has the nick and nothing queued.
    ConnectionId user(const std::string& nick) {
        const ConnectionId id = connect();
        EXPECT_EQ(send(id, "NICK " + nick), OK);
        lines(id);
        return id;
    }

    Reply send(ConnectionId id, const std::string& line) { return handle_line(state(), id, line); }

    struct Three {
        ConnectionId anna, bert, carl;
    };
    // anna, bert and carl, who join `key` in that order (anna first, so as
    // its operator), with nothing left queued for anyone.
    Three three_in(const std::string& key) {
        const Three three{user("anna"), user("bert"), user("carl")};
        for (ConnectionId id : {three.anna, three.bert, three.carl})
            EXPECT_EQ(send(id, "JOIN " + key), OK);
        drain();
        return three;
    }

    // Everything queued for the connection since the last call.
    Lines lines(ConnectionId id) { return take_lines(*outboxes_.at(id)); }

    void drain() {
        for (auto& [id, outbox] : outboxes_)
            take_lines(*outbox);
    }

    const Channel* channel(const std::string& key) {
        const auto found = state().channels.find(key);
        return found == state().channels.end() ? nullptr : &found->second;
    }

    MemberMode mode_of(const std::string& key, ConnectionId id) {
        const Channel* c = channel(key);
        if (!c || !c->members.contains(id))
            return '?';
        return c->members.at(id).mode;
    }

    ::test::TempDir dir_{"snakko-core"};
    boost::asio::io_context io_;
    ServerRules rules_;
    std::optional<ServerState> state_;
    std::map<ConnectionId, std::shared_ptr<Outbox>> outboxes_;
    ConnectionId next_id_ = 0;
};

}  // namespace snakko::server::test
