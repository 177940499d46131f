#pragma once
// One client's TLS connection, with OpenSSL reading and writing the TCP
// socket itself (SSL_set_fd): the socket is non-blocking and asio only waits
// for it to be ready. A TLS stream made of asio's own layers holds four 17 kB
// buffers per connection for its whole life; here an idle connection holds
// the SSL object and nothing else, since OpenSSL gives its record buffers
// back while a connection idles.
//
// Its contract:
// - Every call is made on the connection's strand; OpenSSL's SSL object is
//   not shared between threads.
// - Writes never wait. write_some and async_write_some take the bytes into
//   one batch; async_flush sends it. What a writer puts in one batch goes out
//   as few TLS records as fit, in as few sends: for a busy client, the lines
//   of many deliveries and the WebSocket's own frames share one record.
// - A send that does not finish at once goes on by itself, so a frame the
//   WebSocket layer wrote (a pong, a close) reaches the client without
//   anybody flushing it; stalled_since() tells since when it waits.
// - Once closed, no call touches the descriptor again: OpenSSL would
//   otherwise write to a number the system may have given to another
//   connection.
// - A failure of either direction closes the socket, which ends every wait.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace snakko::gateway {

class TlsStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using error_code = boost::system::error_code;
    using Clock = std::chrono::steady_clock;

    // The socket's executor is the connection's strand. When the SSL object
    // cannot be made, every operation fails with no_memory.
    TlsStream(boost::asio::ip::tcp::socket socket, SSL_CTX* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }
    bool is_open() const noexcept { return socket_.is_open(); }

    // What a send the stream goes on with by itself keeps alive while it
    // waits (the stream lives inside it).
    void set_owner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

    // The server's side of the handshake.
    template <class Token>
    auto async_handshake(Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(HandshakeOp{this, false, false, {}}, token, socket_);
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            ReadOp{this, first_buffer(buffers), false, false, {}, 0}, token, socket_);
    }

    // Only so that the type counts as a synchronous stream: nothing reads
    // this way.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers&, error_code& ec) {
        ec = boost::asio::error::operation_not_supported;
        return 0;
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers&) {
        throw boost::system::system_error(boost::asio::error::operation_not_supported);
    }

    // Takes all of `buffers` into the batch; never waits.
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, error_code& ec) {
        if (failed_ || !is_open()) {
            ec = failed_ ? failed_ : boost::asio::error::bad_descriptor;
            return 0;
        }
        ec = {};
        std::size_t n = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            const boost::asio::const_buffer b(*it);
            staged_.append(static_cast<const char*>(b.data()), b.size());
            n += b.size();
        }
        return n;
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

    // Takes the bytes into the batch and sends it; completes once they are
    // taken.
    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& b) {
                error_code ec;
                const std::size_t n = write_some(b, ec);
                if (!ec)
                    start_sending();
                boost::asio::post(socket_.get_executor(),
                                  [h = std::move(handler), ec, n]() mutable { std::move(h)(ec, n); });
            },
            token, buffers);
    }

    // Completes once everything taken so far is with the kernel, or with the
    // failure that ended the stream.
    template <class Token>
    auto async_flush(Token&& token) {
        return boost::asio::async_initiate<Token, void(error_code)>(
            [this](auto handler) {
                if (failed_ || !is_open() || (!sending_ && staged_.empty())) {
                    const error_code ec = failed_ ? failed_ : is_open() ? error_code{} : boost::asio::error::bad_descriptor;
                    boost::asio::post(socket_.get_executor(), [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
                    return;
                }
                flushed_.emplace_back(std::move(handler));
                start_sending();
            },
            token);
    }

    // Sends what is batched as far as the kernel takes it now: true when all
    // of it went, so a writer needs no completion for the common case. What
    // is left goes on by itself, as after async_write_some.
    bool flush_now();

    // Bytes taken and not yet with the kernel.
    std::size_t unsent() const noexcept { return staged_.size() - sent_; }
    // Since when a send has been waiting for the client to take more.
    std::optional<Clock::time_point> stalled_since() const noexcept { return stalled_since_; }

    // Sends TLS's close_notify if it fits and shuts the socket's sending side.
    void shutdown() noexcept;
    // After shutdown: takes and drops what the client still sends until it
    // closes its side. Closing with its bytes unread would answer them with
    // a reset, and a reset can take with it what was sent last (the close
    // frame, its reason) before the client has read it. Bounded by whoever
    // closes the stream.
    template <class Token>
    auto async_linger(Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(LingerOp{this}, token, socket_);
    }
    void close() noexcept;

    // How the WebSocket layer closes the stream (found by argument lookup).
    friend void beast_close_socket(TlsStream& stream) { stream.close(); }

private:
    enum class Want { nothing, read, write, failed };
    struct Step {
        Want want = Want::nothing;
        error_code ec;
    };

    template <class MutableBuffers>
    static boost::asio::mutable_buffer first_buffer(const MutableBuffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::mutable_buffer b(*it);
            if (b.size() != 0)
                return b;
        }
        return {};
    }

    Step handshake_step();
    Step read_step(boost::asio::mutable_buffer buffer, std::size_t& n);
    Step error_step(int result);
    void start_sending();
    void send_more();
    void finish_sending(error_code ec);

    // Resumes `self` when the socket is ready for what OpenSSL wants.
    template <class Self>
    void wait_for(Want want, Self& self) {
        socket_.async_wait(want == Want::read ? boost::asio::ip::tcp::socket::wait_read
                                              : boost::asio::ip::tcp::socket::wait_write,
                           std::move(self));
    }

    // The first call runs inside the initiating function, where completing
    // is not allowed: a result found at once goes through the executor.
    struct HandshakeOp {
        TlsStream* stream;
        bool resumed = false;
        bool posted = false;
        error_code result{};
        template <class Self>
        void operator()(Self& self, error_code ec = {}) {
            if (posted)
                return self.complete(result);
            if (ec)
                return self.complete(ec);
            const Step step = stream->handshake_step();
            if (step.want == Want::read || step.want == Want::write) {
                resumed = true;
                return stream->wait_for(step.want, self);
            }
            if (resumed)
                return self.complete(step.ec);
            posted = true;
            result = step.ec;
            boost::asio::post(std::move(self));
        }
    };

    struct ReadOp {
        TlsStream* stream;
        boost::asio::mutable_buffer buffer;
        bool resumed = false;
        bool posted = false;
        error_code result{};
        std::size_t n = 0;
        template <class Self>
        void operator()(Self& self, error_code ec = {}) {
            if (posted)
                return self.complete(result, n);
            if (ec)
                return self.complete(ec, 0);
            const Step step = stream->read_step(buffer, n);
            if (step.want == Want::read || step.want == Want::write) {
                resumed = true;
                return stream->wait_for(step.want, self);
            }
            if (resumed)
                return self.complete(step.ec, n);
            posted = true;
            result = step.ec;
            boost::asio::post(std::move(self));
        }
    };

    struct LingerOp {
        TlsStream* stream;
        template <class Self>
        void operator()(Self& self, error_code ec = {}) {
            for (;;) {
                if (ec || !stream->is_open())
                    return self.complete({});
                char sink[512];
                stream->socket_.read_some(boost::asio::buffer(sink), ec);
                if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
                    return stream->socket_.async_wait(boost::asio::ip::tcp::socket::wait_read, std::move(self));
            }
        }
    };

    boost::asio::ip::tcp::socket socket_;
    SSL* ssl_ = nullptr;
    std::weak_ptr<void> owner_;
    std::string staged_;    // the batch: plain bytes, sent from sent_ on
    std::size_t sent_ = 0;  // bytes of staged_ the kernel has
    bool sending_ = false;  // a send waits for the socket
    std::optional<Clock::time_point> stalled_since_;
    error_code failed_;
    std::vector<boost::asio::any_completion_handler<void(error_code)>> flushed_;
};

// The WebSocket layer's end of the connection, found by argument lookup:
// what is still batched goes out, then TLS's close_notify and the TCP
// shutdown, and the close once the client has closed too.
template <class Handler>
void async_teardown(boost::beast::role_type, TlsStream& stream, Handler&& handler) {
    stream.async_flush([&stream, h = std::forward<Handler>(handler)](boost::system::error_code) mutable {
        stream.shutdown();
        stream.async_linger([&stream, h = std::move(h)](boost::system::error_code) mutable {
            stream.close();
            std::move(h)(boost::system::error_code{});
        });
    });
}

inline void teardown(boost::beast::role_type, TlsStream& stream, boost::system::error_code& ec) {
    stream.shutdown();
    stream.close();
    ec = {};
}

}  // namespace snakko::gateway
