// The line writer and the framing reader over a real loopback connection.

#include "common/sockets.hpp"
#include "irc/line.hpp"
#include "irc/line_reader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace asio = boost::asio;

namespace snakko::irc {
namespace {

using Socket = asio::ip::tcp::socket;

// What a reader delivers for a byte stream: every line, then the error that ended it.
struct Outcome {
    // Lines in the order they were delivered, with their line ends already removed by the reader.
    std::vector<std::string> lines;
    // Stays empty if the reader never reported an error, which matches none of the expected
    // outcomes.
    std::string end;  // message of the final error

    friend bool operator==(const Outcome&, const Outcome&) = default;
    // GoogleTest finds this through argument-dependent lookup and prints both outcomes when
    // EXPECT_EQ fails.
    friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
        os << "{lines=[";
        // A line of more than 40 bytes is shown as its first 40 and its full size, so the cases
        // near MAX_LINE don't flood the message.
        for (const auto& l : o.lines)
            os << "'" << (l.size() > 40 ? l.substr(0, 40) + "…(" + std::to_string(l.size()) + ")" : l) << "' ";
        return os << "] end='" << o.end << "'}";
    }
};

// Sends `chunks` one write each, then closes the writing side.
Outcome read_all(const std::vector<std::string>& chunks, NotUtf8 not_utf8 = NotUtf8::refused) {
    // Declared before the sockets, so it is destroyed after them.
    asio::io_context io;
    Socket a(io), b(io);
    ::test::connect_pair(a, b);
    Outcome out;
    // Writer and reader are separate coroutines on one thread, so input larger than the socket
    // buffers can't stall: the writer suspends and the reader drains. TCP may merge neighbouring
    // chunks, so an expected outcome has to hold however the bytes are split.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        for (const auto& c : chunks)
            co_await asio::async_write(a, asio::buffer(c), asio::use_awaitable);
        // Bytes already queued still arrive before the end of stream. Without this the reader
        // would wait for more and io.run() would not return.
        a.shutdown(Socket::shutdown_send);
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        LineReader<Socket> reader(b, not_utf8);
        // The bound turns a reader that never reports an error into a failed comparison instead of
        // a hang. Inputs must hold fewer than 10000 lines.
        for (int i = 0; i < 10000; ++i) {
            // An unterminated last piece counts as a line, and the error follows on the next call:
            // "a\nlast" takes three calls, giving "a", "last" and then end of file.
            auto [ec, line] = co_await reader.read_line();
            if (ec) {
                out.end = ec.message();
                co_return;
            }
            out.lines.emplace_back(line);
        }
    }, asio::detached);
    io.run();
    return out;
}

// Taken from Asio rather than spelled out, as the text differs between platforms.
const std::string EOF_TEXT = asio::error::make_error_code(asio::error::eof).message();

// One CR directly before the LF belongs to the line end, so "a\r\r\n" gives "a\r"; a CR elsewhere,
// or in a last piece without LF, is kept. Invalid UTF-8 ends the reading, so a good line after it
// is not delivered.
TEST(LineReader, Framing) {
    // The limit excludes the LF but counts the CR: MAX_LINE - 1 bytes with CRLF pass, while
    // MAX_LINE bytes with CRLF are refused although the CR would have been dropped.
    const std::string max(MAX_LINE, 'x');
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        Outcome expected;
    } cases[] = {
        {"crlf and lf", {"a\r\nb\nc\r\n"}, {{"a", "b", "c"}, EOF_TEXT}},
        {"only one cr dropped", {"a\r\r\nb\rc\n"}, {{"a\r", "b\rc"}, EOF_TEXT}},
        {"empty lines", {"\r\n\n"}, {{"", ""}, EOF_TEXT}},
        {"split across writes", {"PRIV", "MSG #x :h", "ej\r", "\nNEXT\n"}, {{"PRIVMSG #x :hej", "NEXT"}, EOF_TEXT}},
        {"last piece without lf", {"a\nlast"}, {{"a", "last"}, EOF_TEXT}},
        {"last piece keeps its cr", {"last\r"}, {{"last\r"}, EOF_TEXT}},
        {"nothing at all", {}, {{}, EOF_TEXT}},
        {"8192 bytes before lf", {max + "\n"}, {{max}, EOF_TEXT}},
        {"8191 bytes and crlf", {max.substr(1) + "\r\n"}, {{max.substr(1)}, EOF_TEXT}},
        {"8192 bytes and crlf", {max + "\r\n"}, {{}, "max line length exceeded"}},
        {"8193 bytes before lf", {max + "x\n"}, {{}, "max line length exceeded"}},
        {"long line after a short one", {"ok\n" + max + "xx"}, {{"ok"}, "max line length exceeded"}},
        {"8192 bytes at end of stream", {max}, {{max}, EOF_TEXT}},
        {"bad utf-8", {"good\n\xff\xfe\nnever\n"}, {{"good"}, "Unable to decode input as UTF8"}},
        {"utf-8 split across writes", {"bl\xc3", "\xa5\n"}, {{"blå"}, EOF_TEXT}},
        {"bad utf-8 in last piece", {"\xc3"}, {{}, "Unable to decode input as UTF8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.chunks), c.expected);
    }
}

// The fallback is chosen line by line: valid UTF-8 stays as it is, and only a line that fails to
// decode is read as Windows-1252, where 0xE5 becomes "å" and the unassigned 0x81 becomes U+FFFD.
// The length limit still applies.
TEST(LineReader, AClientReaderDecodesWindows1252) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        Outcome expected;
    } cases[] = {
        {"latin-1 between utf-8 lines", {"bl\xc3\xa5\nbl\xe5" "b\xe6r\n\xc3\xa6\n"}, {{"blå", "blåbær", "æ"}, EOF_TEXT}},
        {"the 0x80 row and its unassigned bytes", {"\x80\x81\x8a\x9f\n"}, {{"€\uFFFDŠŸ"}, EOF_TEXT}},
        {"a cut utf-8 character at the end", {"ok\n\xc3"}, {{"ok", "Ã"}, EOF_TEXT}},
        {"still too long", {std::string(MAX_LINE + 1, '\xe6') + "\n"}, {{}, "max line length exceeded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.chunks, NotUtf8::windows_1252), c.expected);
    }
}

// The input is 103890 bytes in a single write, yet no line exceeds 35 bytes with its CRLF, so the
// limit must apply to each line and not to the whole stream.
TEST(LineReader, ManyLinesGrowAndReleaseTheBuffer) {
    std::string big;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back("PRIVMSG #kanal :linje nummer " + std::to_string(i));
        big += expected.back() + "\r\n";
    }
    EXPECT_EQ(read_all({big}), (Outcome{expected, EOF_TEXT}));
}

TEST(LineReader, ReleaseKeepsNothingBuffered) {
    asio::io_context io;
    Socket a(io), b(io);
    ::test::connect_pair(a, b);
    std::vector<std::string> got;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        LineReader<Socket> reader(b);
        // Both parts go out in one write before the first read, so "tw" can be buffered behind
        // "one". The temporary string lives until the co_await expression ends, which keeps the
        // buffer valid during the write.
        co_await asio::async_write(a, asio::buffer(std::string("one\ntw")), asio::use_awaitable);
        auto [ec1, l1] = co_await reader.read_line();
        got.emplace_back(l1);
        EXPECT_TRUE(reader.has_buffered());
        reader.release();  // must not drop the buffered "tw"
        // Completes the kept "tw" to "two"; had release() dropped it, the next line would be "o".
        co_await asio::async_write(a, asio::buffer(std::string("o\n")), asio::use_awaitable);
        auto [ec2, l2] = co_await reader.read_line();
        got.emplace_back(l2);
        // Everything received has been consumed, so the next release() runs on an empty buffer,
        // and "three" shows that the reader still works afterwards.
        EXPECT_FALSE(reader.has_buffered());
        reader.release();
        co_await asio::async_write(a, asio::buffer(std::string("three\n")), asio::use_awaitable);
        auto [ec3, l3] = co_await reader.read_line();
        got.emplace_back(l3);
    }, asio::detached);
    io.run();
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
}

// An empty error means the write succeeded; bytes is what reached the other end.
struct WriteResult {
    std::string error;
    std::string bytes;
};

// One coroutine writes first and reads afterwards, so the line must be short enough to fit in the
// socket buffers with nobody reading.
WriteResult write_and_collect(std::string_view line) {
    asio::io_context io;
    Socket a(io), b(io);
    ::test::connect_pair(a, b);
    WriteResult r;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto ec = co_await write_line(a, line);
        r.error = ec ? ec.message() : "";
        // Gives the loop below its end of stream, also when the line was refused and nothing was
        // sent.
        a.close();
        std::string buf(64, '\0');
        for (;;) {
            auto [rec, n] = co_await b.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
            // Appended before the error check; n is 0 when the read failed, so this adds nothing
            // then.
            r.bytes.append(buf.data(), n);
            if (rec)
                break;
        }
    }, asio::detached);
    io.run();
    return r;
}

// A refused line must leave bytes empty, which shows that no part of it was sent. The NUL case
// passes its length of 8, since a plain literal would stop at the NUL.
TEST(WriteLine, AppendsCrLfAndRefusesLineBreaks) {
    const struct {
        std::string line;
        std::string error;
        std::string bytes;
    } cases[] = {
        {"NICK anna", "", "NICK anna\r\n"},
        {"", "", "\r\n"},
        {"PRIVMSG #x :blåbær", "", "PRIVMSG #x :blåbær\r\n"},
        {"NICK a\rb", "Ugyldig IRC-linje", ""},
        {"NICK a\nb", "Ugyldig IRC-linje", ""},
        {std::string("NICK a\0b", 8), "Ugyldig IRC-linje", ""},
        {"trailing\r", "Ugyldig IRC-linje", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const WriteResult r = write_and_collect(c.line);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.bytes, c.bytes);
    }
}

TEST(WriteLine, ReportsAClosedPeer) {
    asio::io_context io;
    Socket a(io), b(io);
    ::test::connect_pair(a, b);
    b.close();
    boost::system::error_code ec;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        // The first write may still land in the socket buffer; a later one fails.
        for (int i = 0; i < 100 && !ec; ++i)
            ec = co_await write_line(a, "PRIVMSG #x :hej");
    }, asio::detached);
    io.run();
    // Which error arrives depends on the platform and on timing, so any error will do.
    EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace snakko::irc
