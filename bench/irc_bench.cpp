// Parsing and framing throughput of the line codec.
//   build/bench/irc_bench
#include "irc/line.hpp"
#include "irc/line_reader.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <thread>

namespace asio = boost::asio;
using namespace snakko::irc;

namespace {

// The line arrives by value from each BENCHMARK_CAPTURE, so one body serves all captured samples.
// DoNotOptimize makes the parsed message count as used; without it the optimiser could drop the
// work being timed.
void BM_ParseLine(benchmark::State& state, std::string line) {
    for (auto _ : state) {
        IrcMessage m = parse_line(line);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(BM_ParseLine, privmsg,
                  std::string(":anna!user@local PRIVMSG #danmark :Hej med jer, hvordan går det i aften?"));
BENCHMARK_CAPTURE(BM_ParseLine, tagged_numeric,
                  std::string("@time=2026-12-21T10:00:00Z :Snakkonet 353 anna = #danmark :@Q anna bo carl dorte"));
BENCHMARK_CAPTURE(BM_ParseLine, many_params, std::string("MODE #kanal +ovvv a b c d e f g h i j k l m n o"));

// One iteration does both checks, so the reported time is the sum of a nick check and a channel
// check.
void BM_NickAndChannelRules(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(is_valid_nick("Anna_Sofie-92"));
        benchmark::DoNotOptimize(is_valid_channel_name("#blåbærgrød-og-fløde"));
    }
}
BENCHMARK(BM_NickAndChannelRules);

// Lines per second through LineReader over a real socket pair, the writer on
// its own thread so reading and writing overlap as they do on a connection.
void BM_LineReader(benchmark::State& state) {
    const std::size_t line_bytes = static_cast<std::size_t>(state.range(0));
    // The fixed text takes 18 characters and the line end 2, so an argument of 80 gives 60 times x
    // and a line of exactly 80 bytes. The argument must be at least 20, or the unsigned
    // subtraction wraps.
    std::string line = "PRIVMSG #danmark :" + std::string(line_bytes - 20, 'x') + "\r\n";
    std::string block;
    while (block.size() < (1u << 20))
        block += line;
    // The block holds whole lines only: 80-byte lines stop at 13,108 of them, just past 1 MiB.
    const std::size_t lines_per_block = block.size() / line.size();

    std::size_t lines = 0;
    for (auto _ : state) {
        asio::io_context reader_io, writer_io;
        asio::local::stream_protocol::socket a(writer_io), b(reader_io);
        asio::local::connect_pair(a, b);
        std::thread writer([&] {
            asio::write(a, asio::buffer(block));
            // Ending the sending side gives the reader an end of stream, which ends its coroutine
            // and lets reader_io.run() return.
            a.shutdown(asio::socket_base::shutdown_send);
        });
        asio::co_spawn(reader_io, [&]() -> asio::awaitable<void> {
            LineReader<asio::local::stream_protocol::socket> reader(b);
            for (;;) {
                auto [ec, l] = co_await reader.read_line();
                if (ec)
                    co_return;
                benchmark::DoNotOptimize(l);
                ++lines;
            }
        }, asio::detached);
        reader_io.run();
        writer.join();
    }
    // A wrong line count would make the speed meaningless, so it turns the result into an error.
    if (lines != lines_per_block * state.iterations())
        state.SkipWithError("lines lost");
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_LineReader)->Arg(80)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
