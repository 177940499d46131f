/*
 * Runs one TLS connection by calling OpenSSL on a non-blocking socket and turning each answer into
 * done, wait for readiness or failed. Handshake and read take one step per call, and the
 * operations in the header repeat the step after each wait. Writing loops by itself over staged_
 * from sent_ on, and finish_sending ends each batch, whether sent or failed. Both directions share
 * failed_ and the socket, so a failed read also ends a waiting send.
 */
#include "gateway/tls_stream.hpp"

#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>

namespace snakko::gateway {
namespace asio = boost::asio;

namespace {

// The most one SSL_write takes: one TLS record.
constexpr std::size_t RECORD = 16 * 1024;
// A batch's storage up to this is kept once it is sent; a bigger one (a
// member list, a burst) is given back, so that an idle connection holds
// little whatever it once sent.
constexpr std::size_t KEPT_STAGING = 512;

}  // namespace

TlsStream::TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context) : socket_(std::move(socket)) {
    error_code ec;
    socket_.non_blocking(true, ec);
    ssl_ = context != nullptr ? SSL_new(context) : nullptr;
    // SSL_set_fd does not take ownership of the descriptor: SSL_free leaves it open and socket_
    // closes it.
    if (ssl_ == nullptr || SSL_set_fd(ssl_, static_cast<int>(socket_.native_handle())) != 1) {
        failed_ = asio::error::no_memory;
        return;
    }
    SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() {
    if (ssl_ != nullptr)
        SSL_free(ssl_);
}

// Must directly follow the failed call on the same thread, because SSL_get_error also looks at the
// thread's error queue. The callers empty that queue and zero errno first, so an old error is not
// taken for this one.
TlsStream::Step TlsStream::error_step(int result) {
    const int error = SSL_get_error(ssl_, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        return {Want::read, {}};
    case SSL_ERROR_WANT_WRITE:
        return {Want::write, {}};
    case SSL_ERROR_ZERO_RETURN:
        return {Want::failed, asio::error::eof};
    case SSL_ERROR_SYSCALL: {
        const unsigned long code = ERR_get_error();
        if (code != 0)
            return {Want::failed, error_code(static_cast<int>(code), asio::error::get_ssl_category())};
        // A client that drops the connection without close_notify.
        if (errno == 0)
            return {Want::failed, asio::error::eof};
        return {Want::failed, error_code(errno, boost::system::system_category())};
    }
    default: {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        return {Want::failed, error_code(static_cast<int>(code), asio::error::get_ssl_category())};
    }
    }
}

TlsStream::Step TlsStream::handshake_step() {
    if (failed_)
        return {Want::failed, failed_};
    if (!is_open())
        return {Want::failed, asio::error::bad_descriptor};
    ERR_clear_error();
    errno = 0;
    const int r = SSL_do_handshake(ssl_);
    if (r == 1)
        return {};
    Step step = error_step(r);
    if (step.want == Want::failed)
        close();
    return step;
}

TlsStream::Step TlsStream::read_step(asio::mutable_buffer buffer, std::size_t& n) {
    n = 0;
    if (failed_)
        return {Want::failed, failed_};
    if (!is_open())
        return {Want::failed, asio::error::bad_descriptor};
    // An empty buffer completes at once with n at 0, without asking OpenSSL.
    if (buffer.size() == 0)
        return {};
    ERR_clear_error();
    errno = 0;
    if (SSL_read_ex(ssl_, buffer.data(), buffer.size(), &n) == 1)
        return {};
    Step step = error_step(0);
    if (step.want == Want::failed) {
        // Kept even for a clean end of stream, so later writes and flushes report eof too.
        failed_ = step.ec;
        close();
    }
    return step;
}

bool TlsStream::flush_now() {
    start_sending();
    return !failed_ && !sending_ && staged_.empty();
}

void TlsStream::start_sending() {
    // While a send waits, nothing new is started: its handler reads staged_.size() again and takes
    // along what was appended meanwhile.
    if (!sending_)
        send_more();
}

// With 40000 bytes staged, the chunks offered are 16384, 16384 and 7232; sent_ advances by what
// OpenSSL took, which may be less.
void TlsStream::send_more() {
    while (sent_ < staged_.size()) {
        if (failed_ || !is_open())
            return finish_sending(failed_ ? failed_ : asio::error::bad_descriptor);
        // Retried after a wait with the same start and at least the same
        // length, as OpenSSL requires; the buffer may have moved meanwhile.
        const std::size_t chunk = std::min(staged_.size() - sent_, RECORD);
        std::size_t n = 0;
        ERR_clear_error();
        errno = 0;
        if (SSL_write_ex(ssl_, staged_.data() + sent_, chunk, &n) == 1) {
            sent_ += n;
            continue;
        }
        const Step step = error_step(0);
        if (step.want == Want::failed)
            return finish_sending(step.ec);
        std::shared_ptr<void> keep = owner_.lock();
        if (!keep)
            return finish_sending(asio::error::operation_aborted);
        // Set at the batch's first wait and kept through partial progress, so a client that takes
        // a little at a time still counts as stalled.
        if (!stalled_since_)
            stalled_since_ = Clock::now();
        sending_ = true;
        socket_.async_wait(step.want == Want::read ? asio::ip::tcp::socket::wait_read
                                                   : asio::ip::tcp::socket::wait_write,
                           [this, keep = std::move(keep)](error_code ec) {
                               sending_ = false;
                               if (ec)
                                   return finish_sending(ec);
                               send_more();
                           });
        return;
    }
    finish_sending({});
}

void TlsStream::finish_sending(error_code ec) {
    sending_ = false;
    stalled_since_.reset();
    if (ec) {
        // The first cause stays: closing the socket aborts a pending wait, whose operation_aborted
        // must not replace it.
        if (!failed_)
            failed_ = ec;
        close();
    } else {
        staged_.clear();
        sent_ = 0;
        // clear() keeps the capacity; swapping with an empty string frees it.
        if (staged_.capacity() > KEPT_STAGING)
            std::string().swap(staged_);
    }
    if (flushed_.empty())
        return;
    // The list is emptied before the handlers are posted, so a flush one of them starts joins a
    // new list. Posting matters because async_flush can reach this point while still initiating.
    auto waiting = std::exchange(flushed_, {});
    for (auto& handler : waiting)
        asio::post(socket_.get_executor(), [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
}

void TlsStream::shutdown() noexcept {
    if (!is_open() || ssl_ == nullptr)
        return;
    ERR_clear_error();
    // SSL_shutdown is an error before the handshake is done. Only the sending side closes below,
    // so async_linger can still read.
    if (SSL_is_init_finished(ssl_))
        SSL_shutdown(ssl_);
    ERR_clear_error();
    error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

// May be called repeatedly. ssl_ lives on until the destructor, so is_open() is what guards the
// OpenSSL calls.
void TlsStream::close() noexcept {
    error_code ec;
    socket_.close(ec);
}

}  // namespace snakko::gateway
