#pragma once
// Two connected stream sockets in one process, for tests of code that reads
// and writes a byte stream. Loopback TCP works on every platform, unlike
// local socket pairs.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace test {

// Connects `a` and `b` to each other over 127.0.0.1; throws on failure.
inline void connect_pair(boost::asio::ip::tcp::socket& a, boost::asio::ip::tcp::socket& b) {
    namespace asio = boost::asio;
    using asio::ip::tcp;
    tcp::acceptor acceptor(a.get_executor(), {asio::ip::make_address("127.0.0.1"), 0});
    a.connect(acceptor.local_endpoint());
    acceptor.accept(b);
    // Small writes go out at once, as they would through a local socket pair.
    a.set_option(tcp::no_delay(true));
    b.set_option(tcp::no_delay(true));
}

}  // namespace test
