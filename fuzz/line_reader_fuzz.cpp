// The framing reader over a socket pair, fed the input in pieces whose sizes the
// input chooses: every delivered line must satisfy the framing rules, and the
// lines must be exactly the stream's content.
#include "irc/line_reader.hpp"
#include "irc/unicode.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;
using namespace snakko::irc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the piece size; a few inputs grow past the line limit.
    const std::size_t piece = 1 + data[0] * 7;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] == 0xff)
        stream = std::string(MAX_LINE - 2, 'a') + stream;

    asio::io_context io;
    Socket a(io), b(io);
    asio::local::connect_pair(a, b);
    std::string rebuilt;
    bool failed = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            auto [ec, n] = co_await asio::async_write(
                a, asio::buffer(stream.data() + at, std::min(piece, stream.size() - at)),
                asio::as_tuple(asio::use_awaitable));
            if (ec)
                break;
        }
        a.shutdown(Socket::shutdown_send);
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        LineReader<Socket> reader(b);
        for (;;) {
            auto [ec, line] = co_await reader.read_line();
            if (ec) {
                failed = ec != asio::error::eof;
                b.close();  // a writer blocked on a full socket must not wait forever
                co_return;
            }
            if (line.size() > MAX_LINE || !is_valid_utf8(line) || line.find('\n') != std::string_view::npos)
                std::abort();
            rebuilt.append(line);
            rebuilt.push_back('\n');
            if (!reader.has_buffered())
                reader.release();
        }
    }, asio::detached);
    io.run();

    if (!failed) {
        // Without an error the lines are the stream with CR LF -> LF and a final LF added.
        std::string expected;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            if (stream[i] == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n')
                continue;
            expected.push_back(stream[i]);
        }
        if (!expected.empty() && expected.back() != '\n')
            expected.push_back('\n');
        if (expected != rebuilt)
            std::abort();
    }
    return 0;
}
