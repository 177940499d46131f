#pragma once
// A connection's outgoing queue: handlers offer lines under the state lock and
// never wait; the connection's writer takes every waiting line at once.
//
// The queue holds the bytes to send, each line already followed by CR LF, so
// a broadcast costs each recipient one copy of the line into its queue and the
// writer hands the whole batch to the socket as it is: nothing is shared
// between the threads but the queue itself.
//
// The life of a broadcast line (one PRIVMSG to a channel), on the thread of
// the connection that sent it unless said otherwise:
// 1. The reader takes the state lock through LockedState
//    (server/connection.hpp), which opens a Delivery first. The handler
//    (server/channel_commands.cpp) checks the line once (OutgoingLine) and
//    offers it to every member's queue (broadcast_channel, server/state.cpp).
// 2. Offer, under the queue's own short lock: the bytes and CR LF are appended
//    to the queue (its storage as the buffer-reuse policy in outbox.cpp says).
//    A writer parked idle on that queue has its wait taken out of the slot
//    (base/wait_slot.hpp); holding that ParkedWait is holding the writer's
//    turn.
// 3. Turn kept: inside a Delivery, a turn taken from a writer that writes
//    directly (Outbox::write_directly) is kept on this thread's list of taken
//    turns instead of being completed, so that writer is not woken. Outside a
//    Delivery, or for a wait that can be cancelled, the wait is completed and
//    the writer wakes on its own strand, deferred (step 6).
// 4. Lock released: LockedState's members go in reverse order, the state
//    lock first, then the Delivery. The outermost Delivery to close defers one
//    job (WriteJob) on the sending connection's strand with every turn kept.
// 5. Job deferred, then write: the job runs after what already waits on the
//    runtime, so lines of later deliveries gather in the same queues. For each
//    turn it calls DirectWriter::write_now (Session::write_now,
//    server/writer.cpp), which takes the queue's bytes and hands them to the
//    recipient's non-blocking socket once, from this thread (the contract that
//    makes that sound is at Session::write_now).
// 6. Wait again, or completion on the strand: when the kernel took everything
//    the turn goes back into the queue's slot (Outbox::wait_again), or
//    completes at once when more is waiting; when it took part, or the write
//    failed, the turn is completed and the recipient's writer goes on from
//    its `pending` bytes on its own strand, under its write time-out
//    (server/writer.hpp).

#include "base/wait_slot.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

// A line on its way into one or more queues, checked once for the bytes no
// client may be sent (CR, LF, NUL), however many queues it goes to. It views
// the text, so it lives only as long as the call it is passed to.
class OutgoingLine {
public:
    OutgoingLine(std::string_view text) noexcept;
    OutgoingLine(const std::string& text) noexcept : OutgoingLine(std::string_view(text)) {}
    OutgoingLine(const char* text) noexcept : OutgoingLine(std::string_view(text)) {}

    std::string_view text() const noexcept { return text_; }
    bool writable() const noexcept { return writable_; }

private:
    std::string_view text_;
    bool writable_;
};

// A writer that can be given its turn by whoever finds it waiting. A
// broadcast would otherwise wake every recipient's writer on its own strand:
// a hand-off through the scheduler and a new wait, for every recipient of
// every line. Instead the lines of a whole delivery are written by one job.
class DirectWriter {
public:
    // Called by the job a Delivery leaves (see there), with the writer's
    // parked wait taken from its outbox. Holding that wait is holding the
    // writer's turn (and the writer itself): no other write to the connection
    // runs until it is completed (ParkedWait::complete, the writer goes on on
    // its strand) or parked again (Outbox::wait_again).
    virtual void write_now(ParkedWait turn) noexcept = 0;

protected:
    ~DirectWriter() = default;
};

// While a Delivery is open on a thread, a line offered on that thread to the
// queue of an idle DirectWriter takes the writer's turn instead of waking it.
// When the outermost Delivery closes, one job on its executor writes for
// every writer whose turn it took. The job is deferred: it runs after what
// already waits on the runtime, so on a busy server the lines of several
// deliveries go out in one write per connection, and on a quiet one it runs
// at once on the same thread. Open it before taking the state lock, so that
// it closes after the lock is released, and never keep it across a
// suspension: it belongs to the thread.
class Delivery {
public:
    explicit Delivery(boost::asio::any_io_executor executor) noexcept;
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    boost::asio::any_io_executor executor_;
};

class Outbox {
public:
    static constexpr std::size_t CAPACITY = 256;

    // The executor runs a waiting writer that names none of its own and finds
    // the runtime it belongs to; offer() and the takes may be called from any
    // thread.
    explicit Outbox(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Never waits for the writer and takes only the queue's short lock. False
    // (the line is dropped) when CAPACITY lines are waiting or the queue is
    // closed. A line holding CR, LF or NUL is never queued: it would break the
    // client's framing, so the queue fails instead and its writer ends the
    // connection.
    bool offer(const OutgoingLine& line);

    // Moves the bytes of every waiting line, each followed by CR LF, into
    // `out` (appending), oldest first. When `out` is empty the storage itself
    // moves (swapped with `out`'s), so the bytes are never copied.
    void take_bytes(std::string& out);

    // The end of a batch that was sent (`batch` as take_bytes gave it): the
    // storage stays in `batch` for the writer's next one, goes to this
    // thread's spares, or is freed, by the buffer-reuse policy (outbox.cpp,
    // where all of it is).
    static void release_batch(std::string& batch);
    // As release_batch for a writer that keeps no storage between batches
    // (the shared server's): `batch` is left without any.
    static void give_back_batch(std::string& batch);

    // Completes when a line is waiting (no error), when the queue is closed
    // (asio::error::eof, even with lines left; after
    // close_after_waiting_lines only once they are taken), when it failed
    // (irc::LineError::invalid_line) or when the wait is cancelled
    // (operation_aborted). Only the connection's writer waits. Completion
    // goes through the writer's executor, never inline, and the wake-ups of
    // one broadcast are released together (base/wait_slot.hpp), so a busy
    // writer goes back through the scheduler once per batch.
    template <class CompletionToken>
    auto async_wait(CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [this](auto handler) {
                writer_.wait(std::move(handler), executor_, [this] { return ready(); });
            },
            token);
    }

    // From now on a parked wait of `writer` (whose queue this is) may be
    // handed to the thread that offers the next line, as DirectWriter tells.
    // Only a wait without a cancellation slot is handed over.
    void write_directly(DirectWriter& writer);

    // Parks again the wait a DirectWriter was given, or completes it at once
    // when the queue is ready for the writer (lines waiting, closed, failed).
    void wait_again(ParkedWait turn);

    // No further lines are accepted; a waiting writer wakes. The lines
    // waiting stay for a writer that takes them after the end (the shared
    // server's sends what is queued, then its close frame).
    void close();
    // As close(), and the lines waiting are discarded, so a delivery that
    // holds the writer's turn finds none to write either.
    void close_discarding_waiting_lines();
    // No further lines are accepted, but the writer is given those waiting
    // before it sees the end (asio::error::eof): a client that quit gets
    // the replies to what it sent before its QUIT.
    void close_after_waiting_lines();

    // Lines waiting.
    std::size_t size() const;
    // True once a line holding CR, LF or NUL was offered.
    bool failed() const;

private:
    enum class State { open, draining, closed, failed };

    // Under the lock: what a wait completes with at once, if anything.
    std::optional<boost::system::error_code> ready() const;

    boost::asio::any_io_executor executor_;
    // Offers already run under the state lock, so the only contention here is
    // one offering thread against the connection's own writer, for a few
    // instructions each. A spin lock in its place measured no faster, on
    // Linux or under Wine (issue 22, scripts/bench-server.sh), and a spinner
    // burns its time slice when the holder is preempted.
    mutable std::mutex lock_;
    std::string bytes_;
    std::size_t lines_ = 0;
    State state_ = State::open;
    DirectWriter* direct_ = nullptr;
    WaitSlot<std::mutex> writer_{lock_};
};

}  // namespace snakko::server
