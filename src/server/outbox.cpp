#include "server/outbox.hpp"

#include "base/per_thread.hpp"
#include "irc/error.hpp"
#include "irc/line.hpp"

#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>

#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

constexpr std::string_view CRLF = "\r\n";

// The storage a queue gets back from a writer is kept up to this size; a
// burst beyond it is freed again so a quiet connection holds little.
constexpr std::size_t KEPT_BYTES = 16 * 1024;

// An empty queue's first line gets room for a few more at once, so a batch of
// short lines is not built by growing the storage step by step.
constexpr std::size_t FIRST_BYTES = 512;

// Storage that writers on this thread handed back (Outbox::recycle), for
// queues that start filling here. Bounded, so a burst of connections going
// quiet at once is given back to the allocator.
constexpr std::size_t SPARES_PER_THREAD = 32;
constexpr std::size_t SPARE_UP_TO = 2 * FIRST_BYTES;

struct Spares;
std::vector<std::string>& spares() noexcept { return per_thread<Spares, std::vector<std::string>>(); }

// A writer's turn that a Delivery took, and the writer it belongs to.
struct TakenTurn {
    DirectWriter* writer;
    ParkedWait turn;
};

// The Deliveries open on this thread and the turns they took.
struct OpenDeliveries {
    int open = 0;  // nested
    std::vector<TakenTurn> turns;
};
OpenDeliveries& open_deliveries() noexcept { return per_thread<OpenDeliveries, OpenDeliveries>(); }

// False when the turn could not be held (no memory); it is still the caller's.
bool hold_turn(DirectWriter& writer, ParkedWait& turn) noexcept {
    try {
        open_deliveries().turns.push_back({&writer, std::move(turn)});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// What a Delivery leaves: the writes for every turn it took.
struct WriteJob {
    std::vector<TakenTurn> turns;

    void operator()() {
        for (auto& [writer, turn] : turns)
            writer->write_now(std::move(turn));
        turns.clear();
        // The storage serves the next Delivery on this thread.
        if (auto& next = open_deliveries().turns; next.empty() && next.capacity() < turns.capacity())
            next.swap(turns);
    }
};

}  // namespace

OutgoingLine::OutgoingLine(std::string_view text) noexcept : text_(text), writable_(irc::is_writable_line(text)) {}

void SpinLock::relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

Delivery::Delivery(asio::any_io_executor executor) noexcept : executor_(std::move(executor)) {
    ++open_deliveries().open;
}

Delivery::~Delivery() {
    OpenDeliveries& deliveries = open_deliveries();
    if (--deliveries.open != 0 || deliveries.turns.empty())
        return;
    WriteJob job{std::exchange(deliveries.turns, {})};
    try {
        asio::defer(executor_, std::move(job));
    } catch (const std::bad_alloc&) {
        // Nothing was taken from the job: the writes happen here instead.
        job();
    }
}

bool Outbox::offer(const OutgoingLine& line) {
    ParkedWait woken;
    DirectWriter* direct = nullptr;
    bool queued = false;
    {
        std::lock_guard guard(lock_);
        if (state_ != State::open || lines_ >= CAPACITY)
            return false;
        if (line.writable()) {
            if (bytes_.empty() && bytes_.capacity() < FIRST_BYTES) {
                if (auto& kept = spares(); !kept.empty()) {
                    bytes_.swap(kept.back());
                    kept.pop_back();
                } else {
                    bytes_.reserve(FIRST_BYTES);
                }
            }
            bytes_.append(line.text());
            bytes_.append(CRLF);
            ++lines_;
            queued = true;
        } else {
            state_ = State::failed;
        }
        if (writer_.parked()) {
            woken = writer_.take();
            if (queued && direct_ && open_deliveries().open != 0 && !woken.cancellation_slot().is_connected())
                direct = direct_;
        }
    }
    if (direct && hold_turn(*direct, woken))
        return queued;
    woken.complete(queued ? boost::system::error_code{} : make_error_code(irc::LineError::invalid_line));
    return queued;
}

void Outbox::write_directly(DirectWriter& writer) {
    std::lock_guard guard(lock_);
    direct_ = &writer;
}

void Outbox::wait_again(ParkedWait turn) {
    writer_.wait_again(std::move(turn), [this] { return ready(); });
}

void Outbox::recycle(std::string storage) {
    auto& kept = spares();
    if (storage.capacity() < FIRST_BYTES || storage.capacity() > SPARE_UP_TO || kept.size() == SPARES_PER_THREAD)
        return;
    if (kept.capacity() == 0)
        kept.reserve(SPARES_PER_THREAD);
    storage.clear();
    kept.push_back(std::move(storage));
}

void Outbox::take_bytes(std::string& out) {
    std::lock_guard guard(lock_);
    if (out.empty()) {
        out.swap(bytes_);
    } else {
        out.append(bytes_);
        bytes_.clear();
    }
    lines_ = 0;
    if (bytes_.capacity() > KEPT_BYTES)
        std::string().swap(bytes_);
}

void Outbox::close() {
    ParkedWait woken;
    {
        std::lock_guard guard(lock_);
        if (state_ == State::open || state_ == State::draining)
            state_ = State::closed;
        woken = writer_.take();
    }
    woken.complete(asio::error::eof);
}

void Outbox::close_discarding_waiting_lines() {
    {
        std::lock_guard guard(lock_);
        std::string().swap(bytes_);
        lines_ = 0;
    }
    close();
}

void Outbox::close_after_waiting_lines() {
    ParkedWait woken;
    std::optional<boost::system::error_code> now;
    {
        std::lock_guard guard(lock_);
        if (state_ != State::open)
            return;
        state_ = State::draining;
        now = ready();
        if (now)
            woken = writer_.take();
    }
    woken.complete(now.value_or(boost::system::error_code{}));
}

std::size_t Outbox::size() const {
    std::lock_guard guard(lock_);
    return lines_;
}

bool Outbox::failed() const {
    std::lock_guard guard(lock_);
    return state_ == State::failed;
}

std::optional<boost::system::error_code> Outbox::ready() const {
    if (state_ == State::failed)
        return make_error_code(irc::LineError::invalid_line);
    if (state_ == State::closed)
        return asio::error::eof;
    if (lines_ != 0)
        return boost::system::error_code{};
    if (state_ == State::draining)
        return asio::error::eof;
    return std::nullopt;
}

}  // namespace snakko::server
