// The outgoing queue on its own: capacity, order, closing, and the writer's
// wait (woken from another thread, cancelled, or dropped with the runtime).

#include "server/outbox.hpp"

#include "queued_lines.hpp"

#include "irc/error.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace snakko::server::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Outbox, HoldsCapacityLinesInOrderAndDropsTheRest) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    for (std::size_t i = 0; i < Outbox::CAPACITY; ++i)
        ASSERT_TRUE(outbox.offer(std::to_string(i)));
    EXPECT_FALSE(outbox.offer("one too many"));
    EXPECT_EQ(outbox.size(), Outbox::CAPACITY);

    std::vector<std::string> taken;
    take_lines(outbox, taken);
    ASSERT_EQ(taken.size(), Outbox::CAPACITY);
    for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], std::to_string(i));

    // Room again once taken; taking appends behind what the caller holds.
    EXPECT_TRUE(outbox.offer("next"));
    take_lines(outbox, taken);
    EXPECT_EQ(taken.size(), Outbox::CAPACITY + 1);
    EXPECT_EQ(taken.back(), "next");
    EXPECT_EQ(outbox.size(), 0u);
}

TEST(Outbox, ClosedQueueRefusesLinesAndEndsTheWait) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    std::optional<boost::system::error_code> result;
    outbox.async_wait([&](boost::system::error_code ec) { result = ec; });
    outbox.close();
    EXPECT_FALSE(outbox.offer("late"));
    // Completion goes through the executor, never inline.
    EXPECT_FALSE(result);
    io.run_for(1s);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, asio::error::eof);
}

TEST(Outbox, WaitEndsWhenAnotherThreadOffersALine) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    std::optional<boost::system::error_code> result;
    std::vector<std::string> taken;
    outbox.async_wait([&](boost::system::error_code ec) {
        result = ec;
        take_lines(outbox, taken);
    });
    // A stored wait is no work of the context's own, as in the runtime.
    auto work = asio::make_work_guard(io);
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        outbox.offer("hej");
    });
    io.run_one_for(2s);
    other.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(taken, std::vector<std::string>{"hej"});

    // A line already waiting completes the next wait at once, still through
    // the executor.
    outbox.offer("igen");
    result.reset();
    outbox.async_wait([&](boost::system::error_code ec) { result = ec; });
    EXPECT_FALSE(result);
    io.run_one_for(1s);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST(Outbox, CancelledWaitCompletesWithOperationAborted) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    asio::cancellation_signal signal;
    std::optional<boost::system::error_code> result;
    outbox.async_wait(asio::bind_cancellation_slot(signal.slot(), [&](boost::system::error_code ec) { result = ec; }));
    signal.emit(asio::cancellation_type::terminal);
    io.run_for(1s);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, asio::error::operation_aborted);
    // The queue still works afterwards.
    EXPECT_TRUE(outbox.offer("efter"));
}

// A writer that takes every line when given its turn and waits on, as the
// server's writer does when the socket takes everything.
struct TakingWriter final : DirectWriter {
    explicit TakingWriter(Outbox& o) : outbox(o) {}
    void write_now(ParkedWait turn) noexcept override {
        ++turns;
        take_lines(outbox, written);
        outbox.wait_again(std::move(turn));
    }
    Outbox& outbox;
    int turns = 0;
    std::vector<std::string> written;
};

TEST(Outbox, ADeliveryWritesForIdleWritersInOneJobAfterItCloses) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    TakingWriter writer(outbox);
    outbox.write_directly(writer);
    std::optional<boost::system::error_code> woken;
    outbox.async_wait([&](boost::system::error_code ec) { woken = ec; });
    {
        Delivery outer(io.get_executor());
        {
            Delivery inner(io.get_executor());
            EXPECT_TRUE(outbox.offer("en"));
            EXPECT_TRUE(outbox.offer("to"));
        }
        EXPECT_TRUE(outbox.offer("tre"));
    }
    // The job runs on the executor, never inline, and writes once for all
    // the lines of the outermost Delivery.
    EXPECT_EQ(writer.turns, 0);
    EXPECT_EQ(io.poll(), 1u);
    EXPECT_EQ(writer.turns, 1);
    EXPECT_EQ(writer.written, (std::vector<std::string>{"en", "to", "tre"}));
    // The wait was parked again, never woken.
    EXPECT_FALSE(woken);

    // A line offered while the job waits to run goes out in that job.
    io.restart();
    {
        Delivery first(io.get_executor());
        outbox.offer("fire");
    }
    {
        Delivery second(io.get_executor());
        outbox.offer("fem");
    }
    EXPECT_EQ(io.poll(), 1u);
    EXPECT_EQ(writer.turns, 2);
    EXPECT_EQ(writer.written.size(), 5u);

    // Outside a Delivery the writer is woken on its executor as before.
    io.restart();
    outbox.offer("seks");
    io.poll();
    EXPECT_EQ(writer.turns, 2);
    ASSERT_TRUE(woken);
    EXPECT_FALSE(*woken);
}

// What a delivery writes for a queue that is closed while its job holds the
// writer's turn and has not yet run.
struct ClosedWhileHeld {
    std::vector<std::string> written;
    std::optional<boost::system::error_code> woken;
};
ClosedWhileHeld close_while_held(void (Outbox::*close)()) {
    asio::io_context io;
    Outbox outbox(io.get_executor());
    TakingWriter writer(outbox);
    outbox.write_directly(writer);
    ClosedWhileHeld seen;
    outbox.async_wait([&](boost::system::error_code ec) { seen.woken = ec; });
    {
        Delivery delivery(io.get_executor());
        EXPECT_TRUE(outbox.offer("for sent"));
    }
    (outbox.*close)();
    io.poll();
    EXPECT_EQ(writer.turns, 1);
    seen.written = writer.written;
    return seen;
}

TEST(Outbox, AClosedQueueWhoseTurnADeliveryHoldsWritesWhatWaitedOnlyUnlessDiscarded) {
    // Closed as the shared server closes it: what waited still goes out, and
    // the turn then ends the writer.
    ClosedWhileHeld kept = close_while_held(&Outbox::close);
    EXPECT_EQ(kept.written, std::vector<std::string>{"for sent"});
    ASSERT_TRUE(kept.woken);
    EXPECT_EQ(*kept.woken, asio::error::eof);

    // Closed as a connection of the local server ends: the line the delivery
    // took the turn for is discarded with the rest.
    ClosedWhileHeld discarded = close_while_held(&Outbox::close_discarding_waiting_lines);
    EXPECT_EQ(discarded.written, std::vector<std::string>{});
    ASSERT_TRUE(discarded.woken);
    EXPECT_EQ(*discarded.woken, asio::error::eof);
}

// A writer that keeps the turn it is given, so the test decides what follows.
struct KeepingWriter final : DirectWriter {
    void write_now(ParkedWait turn) noexcept override { kept = std::move(turn); }
    ParkedWait kept;
};

// A queue whose writer keeps its turns, and what the writer's wait ended with.
class HandedTurn : public ::testing::Test {
protected:
    HandedTurn() { outbox.write_directly(writer); }

    void wait() {
        result.reset();
        outbox.async_wait([this](boost::system::error_code ec) { result = ec; });
    }
    void run() {
        io.restart();
        io.poll();
    }

    asio::io_context io;
    Outbox outbox{io.get_executor()};
    KeepingWriter writer;
    std::optional<boost::system::error_code> result;
};

TEST_F(HandedTurn, WaitsAgainOnlyWhileThereIsNothingToDo) {
    // Lines still waiting: the turn completes at once, through the executor.
    wait();
    {
        Delivery delivery(io.get_executor());
        outbox.offer("venter");
    }
    run();
    ASSERT_TRUE(writer.kept);
    outbox.wait_again(std::move(writer.kept));
    EXPECT_FALSE(result);
    run();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);

    // A wait that can be cancelled is never handed over.
    asio::cancellation_signal signal;
    std::vector<std::string> taken;
    take_lines(outbox, taken);
    result.reset();
    outbox.async_wait(asio::bind_cancellation_slot(signal.slot(), [&](boost::system::error_code ec) { result = ec; }));
    {
        Delivery delivery(io.get_executor());
        outbox.offer("aflyselig");
    }
    run();
    EXPECT_FALSE(writer.kept);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);

    // A line the framing forbids fails the queue and wakes the writer with
    // that, whoever offers it.
    take_lines(outbox, taken);
    wait();
    {
        Delivery delivery(io.get_executor());
        EXPECT_FALSE(outbox.offer("to\r\nlinjer"));
    }
    run();
    EXPECT_FALSE(writer.kept);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, make_error_code(irc::LineError::invalid_line));
}

TEST_F(HandedTurn, OfAClosedQueueEnds) {
    wait();
    {
        Delivery delivery(io.get_executor());
        outbox.offer("sidste");
    }
    run();
    ASSERT_TRUE(writer.kept);
    // The connection ends while the job holds the turn.
    outbox.close();
    outbox.wait_again(std::move(writer.kept));
    run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, asio::error::eof);
}

TEST(Outbox, PendingWaitIsReleasedWhenTheRuntimeGoesAway) {
    // A writer's wait holds the writer, which holds its queue: only the
    // runtime's shutdown can break that cycle.
    std::weak_ptr<Outbox> alive;
    {
        asio::io_context io;
        auto outbox = std::make_shared<Outbox>(io.get_executor());
        alive = outbox;
        outbox->async_wait([outbox](boost::system::error_code) {});
        outbox.reset();
        EXPECT_FALSE(alive.expired());
    }
    EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace snakko::server::test
