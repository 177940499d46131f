#pragma once
// Cuts a byte stream into IRC lines: a line ends at LF, one CR before the LF is
// dropped, at most MAX_LINE bytes may stand before the LF, and every line must
// be UTF-8 (or, for a reader of IRC networks, is read as Windows-1252 when it
// is not). Bytes left without an LF when the stream ends are the last line.

#include "base/per_thread.hpp"
#include "irc/error.hpp"
#include "irc/limits.hpp"
#include "irc/unicode.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace snakko::irc {

namespace detail {

// One first-size buffer that a reader on this thread gave back. Most readers
// go idle after every line they get; taking this again spares the allocator a
// buffer of that size per line, and with it a sweep of its small free lists.
struct SpareLineBuffer;
inline std::unique_ptr<char[]>& spare_line_buffer() noexcept {
    return per_thread<SpareLineBuffer, std::unique_ptr<char[]>>();
}

}  // namespace detail

// What a line that is not UTF-8 becomes.
enum class NotUtf8 {
    refused,       // LineError::invalid_utf8: the server's readers
    windows_1252,  // decoded as Windows-1252, as IRC clients read such lines
};

template <class Stream>
class LineReader {
public:
    static constexpr std::size_t INITIAL_BUFFER = 8192;

    explicit LineReader(Stream& stream, NotUtf8 not_utf8 = NotUtf8::refused) : stream_(stream), not_utf8_(not_utf8) {}

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line end. The view stays valid until the next
    // call. After the last line the error is asio::error::eof; a line over
    // MAX_LINE bytes gives LineError::line_too_long, bad UTF-8
    // LineError::invalid_utf8, and a transport failure its own error.
    boost::asio::awaitable<std::tuple<boost::system::error_code, std::string_view>> read_line() {
        for (;;) {
            if (auto taken = take_line(); taken.first || taken.second.data())
                co_return std::tuple{taken.first, taken.second};
            if (ended_) {
                if (ended_ == boost::asio::error::eof && end_ > start_) {
                    // The last piece without LF is still a line.
                    auto last = finish(std::string_view(data_.get() + start_, end_ - start_), end_);
                    co_return std::tuple{last.first, last.second};
                }
                co_return std::tuple{ended_, std::string_view{}};
            }
            make_room();
            // Deferred, the read lives in this frame rather than in one
            // that asio would allocate for it.
            auto [ec, n] = co_await stream_.async_read_some(
                boost::asio::buffer(data_.get() + end_, capacity_ - end_),
                boost::asio::as_tuple(boost::asio::deferred));
            end_ += n;
            if (ec)
                ended_ = ec;
        }
    }

    // The next line when it is already buffered, without reading: the line,
    // an error as read_line gives it, or neither (a null view) when more
    // bytes are needed. The view stays valid until the next call.
    std::pair<boost::system::error_code, std::string_view> take_buffered() { return take_line(); }

    // True when bytes of a following line are already buffered.
    bool has_buffered() const noexcept { return end_ > start_; }

    // Frees the buffer while nothing is buffered, so an idle reader holds no
    // memory; the next read allocates it again.
    void release() noexcept {
        if (end_ == start_) {
            if (auto& spare = detail::spare_line_buffer(); capacity_ == INITIAL_BUFFER && !spare)
                spare = std::move(data_);
            data_.reset();
            capacity_ = start_ = end_ = scan_ = 0;
        }
    }

private:
    using Taken = std::pair<boost::system::error_code, std::string_view>;

    // A complete line from the buffer, an error, or nothing (null view) when
    // more bytes are needed.
    Taken take_line() {
        const std::size_t limit = std::min(end_, start_ + MAX_LINE + 1);
        if (scan_ < limit) {
            const void* lf = std::memchr(data_.get() + scan_, '\n', limit - scan_);
            if (lf) {
                const char* p = static_cast<const char*>(lf);
                std::size_t len = static_cast<std::size_t>(p - (data_.get() + start_));
                std::size_t next = start_ + len + 1;
                if (len > 0 && data_[start_ + len - 1] == '\r')
                    --len;
                return finish(std::string_view(data_.get() + start_, len), next);
            }
            scan_ = limit;
        }
        if (end_ - start_ > MAX_LINE)
            return {make_error_code(LineError::line_too_long), {}};
        return {};
    }

    Taken finish(std::string_view line, std::size_t next) {
        start_ = scan_ = next;
        if (line.size() > MAX_LINE)
            return {make_error_code(LineError::line_too_long), {}};
        if (!is_valid_utf8(line)) {
            if (not_utf8_ == NotUtf8::refused)
                return {make_error_code(LineError::invalid_utf8), {}};
            decoded_ = from_windows_1252(line);
            return {{}, decoded_};
        }
        // A non-null view even for an empty line, so callers can tell it from "need more".
        return {{}, line.data() ? line : std::string_view(empty_, 0)};
    }

    void make_room() {
        if (start_ == end_) {
            start_ = end_ = scan_ = 0;
        } else if (start_ > 0) {
            std::memmove(data_.get(), data_.get() + start_, end_ - start_);
            end_ -= start_;
            scan_ -= start_;
            start_ = 0;
        }
        if (!data_) {
            auto& spare = detail::spare_line_buffer();
            data_ = spare ? std::move(spare) : std::unique_ptr<char[]>(new char[INITIAL_BUFFER]);
            capacity_ = INITIAL_BUFFER;
        } else if (end_ == capacity_) {
            std::size_t grown = capacity_ * 2;
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), data_.get(), end_);
            data_ = std::move(bigger);
            capacity_ = grown;
        }
    }

    Stream& stream_;
    NotUtf8 not_utf8_;
    std::string decoded_;  // the last line, when it had to be decoded
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;  // first byte of the next line
    std::size_t end_ = 0;    // one past the last buffered byte
    std::size_t scan_ = 0;   // bytes before this hold no LF of the next line
    boost::system::error_code ended_;
    static constexpr char empty_[1] = {0};
};

}  // namespace snakko::irc
