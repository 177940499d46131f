#include "server/outbox.hpp"

#include "base/per_thread.hpp"
#include "irc/error.hpp"
#include "irc/line.hpp"

#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

constexpr std::string_view CRLF = "\r\n";

// The buffer-reuse policy, all of it. A batch's storage travels: offers fill
// a queue's storage, the writer takes it (take_bytes swaps in the writer's
// own, empty), sends it, and hands it to release_batch:
// - A batch of KEPT_FROM bytes or more stays with the writer: a busy
//   connection writes again at once, and its next take swaps it back in.
// - Smaller storage goes to this thread's spares, at most SPARES_PER_THREAD
//   of up to SPARE_UP_TO bytes; a queue that starts filling on this thread
//   takes one before it reserves FIRST_BYTES, so a connection sent one line
//   at a time costs the allocator nothing per line.
// - Storage beyond KEPT_UP_TO, after a burst, is freed, by the writer and by
//   the queue alike, so a quiet connection holds little.
// Without it (every batch's storage freed once sent) the server's CPU time per
// delivered line rises from 0.212 to 0.248 us with 100 channels of 5 (five
// shuffled rounds of scripts/bench-server.sh, ranges 0.211-0.218 and
// 0.222-0.254 us).
constexpr std::size_t FIRST_BYTES = 512;
constexpr std::size_t KEPT_FROM = 1024;
constexpr std::size_t KEPT_UP_TO = 16 * 1024;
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
                if (auto& spare = spares(); !spare.empty()) {
                    bytes_.swap(spare.back());
                    spare.pop_back();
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

void Outbox::take_bytes(std::string& out) {
    std::lock_guard guard(lock_);
    if (out.empty()) {
        out.swap(bytes_);
    } else {
        out.append(bytes_);
        bytes_.clear();
    }
    lines_ = 0;
    if (bytes_.capacity() > KEPT_UP_TO)
        std::string().swap(bytes_);
}

void Outbox::release_batch(std::string& batch) {
    const bool keep = batch.size() >= KEPT_FROM && batch.capacity() <= KEPT_UP_TO;
    batch.clear();
    if (!keep)
        give_back_batch(batch);
}

void Outbox::give_back_batch(std::string& batch) {
    std::string storage = std::exchange(batch, std::string());
    auto& spare = spares();
    if (storage.capacity() < FIRST_BYTES || storage.capacity() > SPARE_UP_TO || spare.size() == SPARES_PER_THREAD)
        return;
    if (spare.capacity() == 0)
        spare.reserve(SPARES_PER_THREAD);
    storage.clear();
    spare.push_back(std::move(storage));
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
