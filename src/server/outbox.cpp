#include "server/outbox.hpp"

#include <boost/asio/error.hpp>

#include <mutex>
#include <thread>
#include <utility>

namespace snakko::server {
namespace asio = boost::asio;

namespace {

// A writer's capacity is kept up to this many lines between batches; a burst
// beyond it is freed again so an idle connection holds almost nothing.
constexpr std::size_t KEPT_CAPACITY = 64;

}  // namespace

void SpinLock::relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

bool Outbox::offer(SharedLine line) {
    ParkedWait woken;
    {
        std::lock_guard guard(lock_);
        if (closed_ || lines_.size() >= CAPACITY)
            return false;
        lines_.push_back(std::move(line));
        if (writer_.parked())
            woken = writer_.take();
    }
    woken.complete({});
    return true;
}

void Outbox::take_all(std::vector<SharedLine>& out) {
    std::lock_guard guard(lock_);
    if (out.empty()) {
        out.swap(lines_);
    } else {
        for (auto& line : lines_)
            out.push_back(std::move(line));
        lines_.clear();
    }
    // What the queue got back from the swap is the writer's old storage; keep
    // it only while it is small.
    if (lines_.capacity() > KEPT_CAPACITY)
        std::vector<SharedLine>().swap(lines_);
}

void Outbox::close() {
    ParkedWait woken;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        woken = writer_.take();
    }
    woken.complete(asio::error::eof);
}

std::size_t Outbox::size() const {
    std::lock_guard guard(lock_);
    return lines_.size();
}

std::optional<boost::system::error_code> Outbox::ready() const {
    if (closed_)
        return asio::error::eof;
    if (!lines_.empty())
        return boost::system::error_code{};
    return std::nullopt;
}

}  // namespace snakko::server
