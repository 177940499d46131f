// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "gateway/session.hpp"

#include "base/per_thread.hpp"
#include "base/report.hpp"
#include "gateway/tls_stream.hpp"
#include "irc/house.hpp"
#include "irc/limits.hpp"
#include "irc/line.hpp"
#include "server/dispatch.hpp"
#include "server/hash_pool.hpp"
#include "server/outbox.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a connection runs. A task (serve) opens it; then the reader and the
// writer are chains of handlers, the writer waking when lines are queued as
// for the local server's connections, so an idle connection holds one
// pending read and one parked wait; one timer keeps every deadline of the
// connection (the opening, the registration, the next ping, the silence,
// a stalled send, the pace of a flooding client, the end). Everything runs
// on the connection's strand, so none of it needs a lock of its own.
//
// A line is handled as soon as it is read unless flood control holds it:
// then it waits in `waiting_` for the pace, and so does every line after
// it, so the order stays. While an account command's Argon2 step runs
// off the lock, the lines after it wait too.
//
// The end: whatever ends the connection calls end(), which closes the
// outbox (no line is queued after it, the clean-up's QUIT to the leaver
// included) and removes the user. The writer then sends what was queued
// before, and the close frame with the reason; the end's deadline closes a
// connection whose client does not answer that.

// GCC 12 inlines coroutine frames' allocations into the coroutines below and
// then misreads asio's matching aligned operator delete as a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace snakko::gateway {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto deferred_tuple = asio::as_tuple(asio::deferred);

using WebSocket = websocket::stream<TlsStream>;

// The request line and headers of the opening; a browser's are a few
// hundred bytes.
constexpr std::uint32_t MAX_REQUEST_HEADER = 8 * 1024;
// A message is read in pieces of this size, so that an idle connection
// holds no read buffer beyond it.
constexpr std::size_t READ_PIECE = 256;
// After the close frame, how long a client has to answer it.
constexpr auto CLOSE_GRACE = std::chrono::seconds(3);
constexpr std::string_view CHAT_PATH = "/chat";
// Asked by the load balancer in front of several servers: an answer means the
// server takes connections and its threads serve them.
constexpr std::string_view HEALTH_PATH = "/health";

struct ParsedLine;

// Why a connection ends, and what its client is told: an IRC ERROR line
// where the user reads the reason (the window shows it), and the close
// frame's code and reason.
enum class Ending {
    closed,        // the client closed, or the transport failed: nothing more to send
    quit,          // QUIT: the replies before it, then a normal close
    flood,
    registration,  // no NICK and USER in time
    idle,          // nothing heard for the idle time
    too_long,      // a message over the line limit
    not_a_line,    // a message holding CR, LF or NUL
    binary,        // a binary message
    stopping,      // the server stops
    too_many,      // the address holds as many connections as it may
    too_fast,      // the address opened as many connections this minute as it may
};

struct EndingText {
    websocket::close_code code;
    std::string_view close_reason;
    std::string_view error_line;  // empty: none
};

EndingText text_of(Ending why) {
    using cc = websocket::close_code;
    switch (why) {
    case Ending::closed:
    case Ending::quit:
        return {cc::normal, "", ""};
    case Ending::flood:
        return {cc::policy_error, "For mange linjer for hurtigt.",
                "Du sendte for mange linjer for hurtigt. Forbindelsen er lukket."};
    case Ending::registration:
        return {cc::policy_error, "Ikke registreret i tide.", "Du valgte ikke et nick i tide. Forbindelsen er lukket."};
    case Ending::idle:
        return {cc::going_away, "Intet svar fra klienten.", ""};
    case Ending::too_long:
        return {cc::too_big, "Beskeden er for lang.", ""};
    case Ending::not_a_line:
        return {cc::policy_error, "En besked skal være én IRC-linje.", ""};
    case Ending::binary:
        return {cc::unknown_data, "Kun tekstbeskeder.", ""};
    case Ending::stopping:
        return {cc::going_away, "Serveren lukker ned.", "Serveren lukker ned. Prøv igen om lidt."};
    case Ending::too_many:
        return {cc::try_again_later, "For mange forbindelser.",
                "For mange forbindelser fra din adresse. Luk en af dem, og prøv igen."};
    case Ending::too_fast:
        return {cc::try_again_later, "For mange nye forbindelser.",
                "For mange nye forbindelser fra din adresse. Vent et minut, og prøv igen."};
    }
    return {cc::normal, "", ""};
}

constexpr std::string_view REGISTERS_REFUSED = "For mange nye konti fra din adresse. Prøv igen senere.";
constexpr std::string_view LOGINS_REFUSED = "For mange forkerte forsøg fra din adresse. Vent et minut, og prøv igen.";

std::string error_line(std::string_view text) {
    std::string line = ":";
    line += irc::SERVER_NAME;
    line += " ERROR :";
    line += text;
    return line;
}

std::string address_text(const tcp::socket& socket) {
    error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? std::string("?") : peer.address().to_string();
}

// The last address an X-Forwarded-For header names: the one the trusted
// proxy itself saw.
std::optional<asio::ip::address> forwarded_address(std::string_view header) {
    const auto comma = header.rfind(',');
    std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
        last.remove_suffix(1);
    if (last.size() > 2 && last.front() == '[' && last.back() == ']')
        last = last.substr(1, last.size() - 2);
    error_code ec;
    const auto address = asio::ip::make_address(std::string(last), ec);
    if (ec)
        return std::nullopt;
    return address;
}

}  // namespace

class Session final : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<Gateway> gateway, Entry entry, SSL_CTX* context)
        : keep_gateway_(std::move(gateway)),
          gateway_(*keep_gateway_),
          entry_(entry),
          ws_(std::move(socket), context),
          timer_(ws_.get_executor()),
          pace_(static_cast<double>(gateway_.options.flood_burst), gateway_.options.flood_rate) {
        ++gateway_.stats.connections;
    }

    ~Session() {
        gateway_.sessions.remove(*this);
        if (entry_.admission == Admission::admitted)
            gateway_.addresses.release(entry_.address);
        else if (entry_.admission != Admission::dropped)
            gateway_.addresses.refusal_done(entry_.address);
        if (registered_)
            --gateway_.stats.registered;
        --gateway_.stats.connections;
    }

    asio::any_io_executor executor() { return ws_.get_executor(); }
    TlsStream& tls() { return ws_.next_layer(); }

    void begin() {
        tls().set_owner(weak_from_this());
        gateway_.sessions.add(*this);
        opening_deadline_ = Clock::now() + as_duration(gateway_.options.handshake_timeout);
        rearm();
    }

    asio::awaitable<bool> open();
    // Adds the user to the state and starts the reader, the writer and the
    // deadlines.
    void begin_serving();
    // With the Argon2 step's result: the rest of the account command.
    void account_done(const server::AccountAttempt& attempt, const server::AccountProof& proof);
    void stop() { end(Ending::stopping); }
    void end(Ending why);

    // The links of the session list.
    Session* prev = nullptr;
    Session* next = nullptr;

private:
    static Clock::duration as_duration(Seconds s) { return std::chrono::duration_cast<Clock::duration>(s); }

    asio::awaitable<void> respond(http::status status, unsigned version, std::string_view text);
    asio::awaitable<void> refuse_after_upgrade(Ending why);
    // The reader: a chain of handlers, so that an idle connection holds its
    // pending read and no coroutine frame.
    void read_more();
    void on_read(error_code ec, std::size_t n);
    void take(std::string line);
    void drain();
    void wait_for_lines();
    void write(error_code ec);
    void close_websocket();
    void on_timer();
    void rearm();

    std::shared_ptr<Gateway> keep_gateway_;
    Gateway& gateway_;
    Entry entry_;
    WebSocket ws_;
    asio::steady_timer timer_;
    std::shared_ptr<server::Outbox> outbox_;

    bool serving_ = false;      // the user is in the state
    bool ending_ = false;       // end() ran
    bool registered_ = false;   // NICK and USER done
    bool user_seen_ = false;    // a USER line was handled
    bool in_account_ = false;   // an Argon2 step runs; later lines wait
    Ending ending_why_ = Ending::closed;

    Clock::time_point opening_deadline_{};
    Clock::time_point registration_deadline_{};
    Clock::time_point next_ping_{};
    Clock::time_point last_heard_{};
    Clock::time_point end_deadline_{};
    std::optional<Clock::time_point> paced_until_;
    Clock::time_point armed_for_ = Clock::time_point::max();

    TokenBucket pace_;
    std::vector<std::string> waiting_;  // lines held by flood control, oldest first
    std::string batch_;                  // the writer's lines, CR LF after each
    std::string message_;                // the message being read
    char piece_[READ_PIECE];
};

asio::awaitable<void> account_step(std::shared_ptr<Session> session, server::AccountAttempt attempt);

// ---- The opening ------------------------------------------------------------

asio::awaitable<void> Session::respond(http::status status, unsigned version, std::string_view text) {
    http::response<http::string_body> response{status, version};
    response.set(http::field::server, irc::SERVER_NAME);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::upgrade_required) {
        response.set(http::field::connection, "Upgrade");
        response.set(http::field::upgrade, "websocket");
    }
    if (status == http::status::service_unavailable)
        response.set(http::field::retry_after, "30");
    response.keep_alive(false);
    response.body() = text;
    response.prepare_payload();
    auto [written, n] = co_await http::async_write(tls(), response, deferred_tuple);
    (void)n;
    if (!written) {
        auto [flushed] = co_await tls().async_flush(deferred_tuple);
        (void)flushed;
    }
    tls().shutdown();
    end_deadline_ = Clock::now() + CLOSE_GRACE;
    ending_ = true;
    rearm();
    auto [lingered] = co_await tls().async_linger(deferred_tuple);
    (void)lingered;
    tls().close();
}

asio::awaitable<void> Session::refuse_after_upgrade(Ending why) {
    const EndingText text = text_of(why);
    ws_.text(true);
    const std::string line = error_line(text.error_line);
    error_code ec;
    ws_.write(asio::buffer(line), ec);
    end_deadline_ = Clock::now() + CLOSE_GRACE;
    ending_ = true;
    rearm();
    auto [closed] = co_await ws_.async_close(websocket::close_reason(text.code, text.close_reason), deferred_tuple);
    (void)closed;
    tls().close();
}

asio::awaitable<bool> Session::open() {
    auto [shaken] = co_await tls().async_handshake(deferred_tuple);
    if (shaken)
        co_return false;

    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(MAX_REQUEST_HEADER);
    auto [read, n] = co_await http::async_read(tls(), buffer, parser, deferred_tuple);
    (void)n;
    if (read)
        co_return false;
    const auto& request = parser.get();
    const std::string_view target = request.target();
    if (target == HEALTH_PATH) {
        co_await respond(http::status::ok, request.version(), "OK\n");
        co_return false;
    }
    if (target.substr(0, target.find('?')) != CHAT_PATH) {
        co_await respond(http::status::not_found, request.version(), "Her er ingen chat. Den er på /chat.\n");
        co_return false;
    }
    if (!websocket::is_upgrade(request)) {
        co_await respond(http::status::upgrade_required, request.version(),
                         "Her tales WebSocket: Snakkonet-programmet forbinder sig selv.\n");
        co_return false;
    }
    if (entry_.full) {
        ++gateway_.stats.refused_full;
        co_await respond(http::status::service_unavailable, request.version(), "Serveren er fuld. Prøv igen senere.\n");
        co_return false;
    }
    if (entry_.forwarded) {
        // Admitted by the address the proxy names, or by the proxy's own
        // when it names none.
        asio::ip::address client;
        error_code ec;
        client = tls().socket().remote_endpoint(ec).address();
        if (const auto header = request.find("X-Forwarded-For"); header != request.end()) {
            if (auto named = forwarded_address(header->value()))
                client = *named;
        }
        entry_.address = address_key(client);
        entry_.admission = gateway_.addresses.admit(entry_.address, Clock::now());
        if (entry_.admission == Admission::dropped)
            co_return false;
    }

    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, irc::SERVER_NAME); }));
    ws_.read_message_max(2 * irc::MAX_LINE);
    ws_.auto_fragment(false);
    auto [accepted] = co_await ws_.async_accept(request, deferred_tuple);
    if (accepted)
        co_return false;
    if (entry_.admission == Admission::too_many || entry_.admission == Admission::too_fast) {
        co_await refuse_after_upgrade(entry_.admission == Admission::too_many ? Ending::too_many : Ending::too_fast);
        co_return false;
    }
    co_return true;
}

// ---- Serving ------------------------------------------------------------

void Session::begin_serving() {
    outbox_ = std::make_shared<server::Outbox>(executor());
    {
        server::LockedState locked(*gateway_.shared, executor());
        server::add_user(gateway_.shared->state, entry_.id, outbox_);
    }
    serving_ = true;
    const auto now = Clock::now();
    last_heard_ = now;
    registration_deadline_ = now + as_duration(gateway_.options.registration_timeout);
    next_ping_ = now + as_duration(gateway_.options.ping_interval);
    ws_.text(true);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_heard_ = Clock::now(); });
    wait_for_lines();
    read_more();
    rearm();
}

void Session::read_more() {
    ws_.async_read_some(asio::buffer(piece_),
                        [self = shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
}

void Session::on_read(error_code ec, std::size_t n) {
    if (ec || ending_)
        return end(Ending::closed);
    last_heard_ = Clock::now();
    if (ws_.got_binary())
        return end(Ending::binary);
    if (message_.size() + n > irc::MAX_LINE)
        return end(Ending::too_long);
    message_.append(piece_, n);
    if (!ws_.is_message_done())
        return read_more();
    if (!irc::is_writable_line(message_))
        return end(Ending::not_a_line);
    ++gateway_.stats.lines_in;
    take(std::exchange(message_, std::string()));
    if (!ending_)
        read_more();
}

void Session::take(std::string line) {
    if (waiting_.size() >= gateway_.options.flood_queue) {
        report_line("Flood: " + address_text(tls().socket()) + " disconnected with " +
                    std::to_string(waiting_.size()) + " lines waiting");
        end(Ending::flood);
        return;
    }
    waiting_.push_back(std::move(line));
    drain();
}

// Handles the waiting lines the pace allows, under one taking of the lock.
void Session::drain() {
    if (in_account_ || ending_ || waiting_.empty())
        return;
    const auto now = Clock::now();
    std::size_t handled = 0;
    bool quit = false;
    std::optional<server::AccountAttempt> attempt;
    {
        server::LockedState locked(*gateway_.shared, executor());
        server::ServerState& state = gateway_.shared->state;
        // Parsed lines live only here, which never suspends: one message per
        // thread serves every connection.
        irc::IrcMessage& message = per_thread<ParsedLine, irc::IrcMessage>();
        while (handled < waiting_.size()) {
            if (!pace_.take(now))
                break;
            const std::string& line = waiting_[handled++];
            irc::parse_line(line, message);
            if (message.command == "QUIT") {
                quit = true;
                break;
            }
            if (message.command == "USER")
                user_seen_ = true;
            server::Handled done = server::dispatch_line(state, entry_.id, line, message);
            if (!done.done)
                server::send_refusal(state, entry_.id, done.done.error().text);
            if (done.attempt) {
                // Argon2 is the expensive step: an address gets only so many.
                const bool allowed = done.attempt->create ? gateway_.addresses.may_register(entry_.address, now)
                                                          : gateway_.addresses.may_try_login(entry_.address, now);
                if (!allowed) {
                    server::send_refusal(state, entry_.id, done.attempt->create ? REGISTERS_REFUSED : LOGINS_REFUSED);
                    continue;
                }
                attempt = std::move(done.attempt);
                break;
            }
        }
        if (!registered_ && user_seen_) {
            const auto user = state.users.find(entry_.id);
            if (user != state.users.end() && !user->second.nick.empty()) {
                registered_ = true;
                ++gateway_.stats.registered;
            }
        }
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(handled));
    if (waiting_.empty())
        std::vector<std::string>().swap(waiting_);
    if (quit) {
        end(Ending::quit);
        return;
    }
    if (attempt) {
        in_account_ = true;
        asio::co_spawn(executor(), account_step(shared_from_this(), std::move(*attempt)),
                       [](std::exception_ptr failure) { server::report_task_failure(failure); });
        return;
    }
    if (!waiting_.empty()) {
        paced_until_ = pace_.next_token(now);
        rearm();
    }
}

void Session::account_done(const server::AccountAttempt& attempt, const server::AccountProof& proof) {
    in_account_ = false;
    if (ending_)
        return;
    if (!attempt.create && !proof)
        gateway_.addresses.login_failed(entry_.address, Clock::now());
    {
        server::LockedState locked(*gateway_.shared, executor());
        if (auto done = server::finish_account(gateway_.shared->state, entry_.id, attempt, proof); !done)
            server::send_refusal(gateway_.shared->state, entry_.id, done.error().text);
    }
    drain();
}

// ---- The writer ------------------------------------------------------------

void Session::wait_for_lines() {
    outbox_->async_wait(asio::bind_executor(
        executor(), [self = shared_from_this()](error_code ec) { self->write(ec); }));
}

void Session::write(error_code ec) {
    // eof: the outbox is closed because the connection ends; what was queued
    // before still goes out.
    const bool last = ec == asio::error::eof;
    if (ec && !last) {
        end(Ending::closed);
        return;
    }
    outbox_->take_bytes(batch_);
    std::uint64_t lines = 0;
    error_code written;
    for (std::size_t start = 0; start < batch_.size() && !written;) {
        const std::size_t cr = batch_.find("\r\n", start);
        ws_.write(asio::buffer(batch_.data() + start, cr - start), written);
        start = cr + 2;
        ++lines;
    }
    // The storage goes back to the queues' spares on this thread, so a quiet
    // connection holds none (the buffer-reuse policy, server/outbox.cpp).
    server::Outbox::give_back_batch(batch_);
    gateway_.stats.lines_out += lines;
    if (written) {
        end(Ending::closed);
        return;
    }
    if (last) {
        close_websocket();
        return;
    }
    if (tls().flush_now()) {
        wait_for_lines();
        return;
    }
    // A client that reads slowly: the next batch waits until this one is
    // with the kernel, and meanwhile its outbox fills and drops lines.
    rearm();
    tls().async_flush([self = shared_from_this()](error_code flushed) {
        if (flushed) {
            self->end(Ending::closed);
            return;
        }
        self->wait_for_lines();
    });
}

void Session::close_websocket() {
    if (!tls().is_open() || !ws_.is_open()) {
        tls().close();
        return;
    }
    const EndingText text = text_of(ending_why_);
    ws_.async_close(websocket::close_reason(text.code, text.close_reason),
                    [self = shared_from_this()](error_code) { self->tls().close(); });
}

// ---- The end ------------------------------------------------------------

void Session::end(Ending why) {
    if (ending_)
        return;
    ending_ = true;
    ending_why_ = why;
    end_deadline_ = Clock::now() + CLOSE_GRACE;
    if (!serving_) {
        // Still opening: nothing was said yet, and nothing is.
        tls().close();
        return;
    }
    waiting_.clear();
    const EndingText text = text_of(why);
    if (!text.error_line.empty())
        outbox_->offer(error_line(text.error_line));
    // The writer sends what is queued, then the close frame; the clean-up's
    // QUIT line to this connection is refused.
    outbox_->close();
    if (why == Ending::closed)
        tls().close();
    {
        server::LockedState locked(*gateway_.shared, executor());
        server::disconnect(gateway_.shared->state, entry_.id);
    }
    rearm();
}

// ---- The deadlines ------------------------------------------------------------

void Session::on_timer() {
    armed_for_ = Clock::time_point::max();
    const auto now = Clock::now();
    const SharedOptions& o = gateway_.options;
    if (ending_) {
        if (now >= end_deadline_)
            tls().close();
        else
            rearm();
        return;
    }
    if (!serving_) {
        if (now >= opening_deadline_)
            tls().close();
        else
            rearm();
        return;
    }
    if (!registered_ && now >= registration_deadline_)
        return end(Ending::registration);
    if (now - last_heard_ >= as_duration(o.idle_timeout))
        return end(Ending::idle);
    if (const auto stalled = tls().stalled_since(); stalled && now - *stalled >= as_duration(o.write_timeout))
        return end(Ending::closed);
    if (now >= next_ping_) {
        next_ping_ = now + as_duration(o.ping_interval);
        ws_.async_ping({}, [self = shared_from_this()](error_code) {});
    }
    if (paced_until_ && now >= *paced_until_) {
        paced_until_.reset();
        drain();
    }
    rearm();
}

void Session::rearm() {
    Clock::time_point next = Clock::time_point::max();
    if (ending_) {
        next = end_deadline_;
    } else if (!serving_) {
        next = opening_deadline_;
    } else {
        const SharedOptions& o = gateway_.options;
        next = std::min(next_ping_, last_heard_ + as_duration(o.idle_timeout));
        if (!registered_)
            next = std::min(next, registration_deadline_);
        if (paced_until_)
            next = std::min(next, *paced_until_);
        if (const auto stalled = tls().stalled_since())
            next = std::min(next, *stalled + as_duration(o.write_timeout));
    }
    // A timer already set for as soon or sooner stays: it finds what is due
    // when it fires.
    if (next >= armed_for_)
        return;
    armed_for_ = next;
    timer_.expires_at(next);
    timer_.async_wait([weak = weak_from_this()](error_code ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->on_timer();
    });
}

// ---- The task ------------------------------------------------------------

asio::awaitable<void> account_step(std::shared_ptr<Session> session, server::AccountAttempt attempt) {
    server::AccountProof proof = co_await server::prove_off_lock(attempt);
    session->account_done(attempt, proof);
}

namespace {

asio::awaitable<void> serve(std::shared_ptr<Session> session) {
    session->begin();
    const bool opened = co_await session->open();
    if (!opened)
        co_return;
    session->begin_serving();
}

}  // namespace

// ---- The list ------------------------------------------------------------

void SessionList::add(Session& session) {
    std::lock_guard guard(mutex_);
    session.prev = nullptr;
    session.next = first_;
    if (first_)
        first_->prev = &session;
    first_ = &session;
}

void SessionList::remove(Session& session) noexcept {
    std::lock_guard guard(mutex_);
    if (session.prev)
        session.prev->next = session.next;
    else if (first_ == &session)
        first_ = session.next;
    else
        return;  // never added
    if (session.next)
        session.next->prev = session.prev;
    session.prev = session.next = nullptr;
}

std::vector<std::shared_ptr<Session>> SessionList::snapshot() {
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard guard(mutex_);
    for (Session* s = first_; s; s = s->next)
        // One that is being destroyed waits for this lock to leave the list.
        if (auto live = s->weak_from_this().lock())
            out.push_back(std::move(live));
    return out;
}

void start_session(tcp::socket socket, std::shared_ptr<Gateway> gateway, Entry entry) {
    const TlsContext context = gateway->tls.get();
    auto session = std::make_shared<Session>(std::move(socket), std::move(gateway), entry, context.get());
    auto executor = session->executor();
    asio::co_spawn(executor, serve(std::move(session)),
                   [](std::exception_ptr failure) { server::report_task_failure(failure); });
}

void stop_sessions(Gateway& gateway) {
    for (auto& session : gateway.sessions.snapshot()) {
        auto executor = session->executor();
        asio::post(executor, [session = std::move(session)] { session->stop(); });
    }
}

}  // namespace snakko::gateway
