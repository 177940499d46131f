#pragma once
// The IRC line format: parsing one line, writing one line, and the two name
// rules every side applies.

#include "irc/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/as_tuple.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::irc {

// One parsed line. `source` and `params` borrow from the parsed text and must
// not outlive it.
struct IrcMessage {
    std::string_view source;               // prefix up to its first '!'
    std::string command;                   // ASCII upper case; empty for an empty line
    std::vector<std::string_view> params;  // the trailing parameter last, without ':'

    // The i-th parameter, or empty when there is none.
    std::string_view param(std::size_t i) const noexcept {
        return i < params.size() ? params[i] : std::string_view{};
    }
    std::string_view last() const noexcept {
        return params.empty() ? std::string_view{} : params.back();
    }
};

IrcMessage parse_line(std::string_view line);
// The same into `message`, whose storage is reused: a reader that parses
// every line it receives allocates nothing in steady state.
void parse_line(std::string_view line, IrcMessage& message);

bool is_valid_nick(std::string_view nick) noexcept;
bool is_valid_channel_name(std::string_view name) noexcept;

// True when the line may be written: it holds no NUL, CR or LF.
bool is_writable_line(std::string_view line) noexcept;

// Writes `line` and CR LF in one gathered write. Refuses a line holding NUL,
// CR or LF with LineError::invalid_line and writes nothing. Does not flush:
// a buffering stream must be flushed by its owner.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> write_line(Stream& stream, std::string_view line) {
    if (!is_writable_line(line))
        co_return make_error_code(LineError::invalid_line);
    static constexpr char crlf[2] = {'\r', '\n'};
    std::array<boost::asio::const_buffer, 2> buffers{
        boost::asio::buffer(line.data(), line.size()), boost::asio::buffer(crlf, 2)};
    auto [ec, n] = co_await boost::asio::async_write(
        stream, buffers, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!ec && n != line.size() + 2)
        ec = make_error_code(LineError::write_zero);
    co_return ec;
}

}  // namespace snakko::irc
