/*
 * Tests the two bounded queues between the interface and a connection task: commands travel from
 * `ends` to `task`, events the other way. make_queues() hands out both sides, and assigning {} to
 * one of them, or to a member, plays the part of its owner going away. The first three tests use
 * only the calls that don't wait, on one thread. The others run a coroutine on a Runtime while the
 * test thread acts as the opposite side.
 */
#include "net/connection.hpp"

#include "runtime/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using snakko::net::NetEvent;

namespace {

// Passes the callable itself to co_spawn, not the result of calling it, because a lambda coroutine
// reads its captures from the lambda object, which must live until the coroutine ends. The future
// delivers the result or rethrows an exception.
template <class F>
auto run_on(snakko::runtime::Runtime& rt, F f) {
    return asio::co_spawn(asio::make_strand(rt.context()), std::move(f), asio::use_future);
}

// Waits on a timer without blocking the thread, so it can be raced against a receive with ||.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer t(ex, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(Queues, CommandsAreBoundedAndKeepTheirOrder) {
    auto [ends, task] = snakko::net::make_queues();
    for (std::size_t i = 0; i < snakko::net::COMMAND_CAPACITY; ++i)
        ASSERT_TRUE(ends.commands.try_send("L" + std::to_string(i)));
    auto refused = ends.commands.try_send("one too many");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "queue full");
    EXPECT_EQ(task.commands.try_receive(), "L0");
    // Taking "L0" freed one place. The new line goes behind those still queued, and the refused
    // one never appears.
    EXPECT_TRUE(ends.commands.try_send("again"));
    for (std::size_t i = 1; i < snakko::net::COMMAND_CAPACITY; ++i)
        EXPECT_EQ(task.commands.try_receive(), "L" + std::to_string(i));
    EXPECT_EQ(task.commands.try_receive(), "again");
    EXPECT_EQ(task.commands.try_receive(), std::nullopt);
}

TEST(Queues, EventsDrainAfterTheTaskIsGoneThenReportClosed) {
    auto [ends, task] = snakko::net::make_queues();
    ASSERT_TRUE(task.events.try_send(NetEvent::line("a")));
    ASSERT_TRUE(task.events.try_send(NetEvent::closed("b")));
    EXPECT_FALSE(ends.events.closed());
    // Drops both of the task's ends at once. Queued events remain readable and closed() stays
    // false until the last is taken, whereas commands are refused because their receiver is gone.
    task = {};
    EXPECT_FALSE(ends.events.closed());
    EXPECT_EQ(ends.events.try_receive(), NetEvent::line("a"));
    EXPECT_EQ(ends.events.try_receive(), NetEvent::closed("b"));
    EXPECT_EQ(ends.events.try_receive(), std::nullopt);
    EXPECT_TRUE(ends.events.closed());
    auto late = ends.commands.try_send("late");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "connection ended");
}

// try_send() returns a plain false both for a full queue and for a receiver that is gone.
TEST(Queues, EventQueueIsBoundedAndSendsVanishOnceTheReceiverIsGone) {
    auto [ends, task] = snakko::net::make_queues();
    for (std::size_t i = 0; i < snakko::net::EVENT_CAPACITY; ++i)
        ASSERT_TRUE(task.events.try_send(NetEvent::line("x")));
    EXPECT_FALSE(task.events.try_send(NetEvent::line("full")));
    ends.events = {};
    EXPECT_FALSE(task.events.try_send(NetEvent::line("gone")));
}

TEST(Queues, ReceiveWaitsForALineAndEndsWhenTheSenderIsDropped) {
    snakko::runtime::Runtime rt;
    auto [ends, task] = snakko::net::make_queues();
    auto got = run_on(rt, [&]() -> asio::awaitable<std::vector<std::optional<std::string>>> {
        std::vector<std::optional<std::string>> out;
        // Two receives for the lines and a third that ends with nullopt when the sender is
        // dropped.
        for (int i = 0; i < 3; ++i) {
            auto line = co_await task.commands.receive();
            out.push_back(line);
        }
        co_return out;
    });
    // Gives the coroutine time to be waiting in receive(), so that the send has to wake it.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(ends.commands.try_send("one"));
    ASSERT_TRUE(ends.commands.try_send("two"));
    std::this_thread::sleep_for(20ms);
    ends.commands = {};
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(got.get(), (std::vector<std::optional<std::string>>{"one", "two", std::nullopt}));
}

TEST(Queues, ACancelledReceiveLeavesTheLineQueued) {
    snakko::runtime::Runtime rt;
    auto [ends, task] = snakko::net::make_queues();
    auto raced = run_on(rt, [&]() -> asio::awaitable<std::size_t> {
        // The first to finish cancels the other, and the index names the winner: 0 for the
        // receive, 1 for the timer. No line is sent during the race, so the timer wins.
        auto r = co_await (task.commands.receive() || sleep_for(10ms));
        co_return r.index();
    });
    ASSERT_EQ(raced.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(raced.get(), 1u);
    // The cancelled receive must not take this line; it belongs to the next reader.
    ASSERT_TRUE(ends.commands.try_send("kept"));
    EXPECT_EQ(task.commands.try_receive(), "kept");
}

TEST(Queues, SendWaitsForRoomAndGivesUpWhenTheReceiverIsDropped) {
    snakko::runtime::Runtime rt;
    auto [ends, task] = snakko::net::make_queues();
    for (std::size_t i = 0; i < snakko::net::EVENT_CAPACITY; ++i)
        ASSERT_TRUE(task.events.try_send(NetEvent::line(std::to_string(i))));
    // Atomic because the coroutine sets it on a Runtime thread while the test thread polls it.
    std::atomic<bool> first_done{false};
    auto sent = run_on(rt, [&]() -> asio::awaitable<std::pair<bool, bool>> {
        bool first = co_await task.events.send(NetEvent::line("waited"));
        first_done = true;
        bool second = co_await task.events.send(NetEvent::line("dropped"));
        co_return std::pair{first, second};
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(first_done);
    // Frees a single place, which "waited" fills. The queue is then full again, so "dropped" has
    // to wait until the receiver goes away and its send returns false.
    EXPECT_EQ(ends.events.try_receive(), NetEvent::line("0"));
    // Up to 2500 rounds of 2 ms, about 5 s, before the test gives up.
    for (int i = 0; i < 2500 && !first_done; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(first_done);
    ends.events = {};
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    auto [first, second] = sent.get();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}
