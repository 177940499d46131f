#include "net/connection.hpp"
#include "net/queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace snakko::net {

namespace asio = boost::asio;

namespace {

// A waiting call that was cancelled must not take an item afterwards: in a
// `||` the losing branch's result is thrown away, and with it the item.
asio::awaitable<bool> cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

CommandSender::CommandSender(std::shared_ptr<detail::Queue<std::string>> queue) : queue_(std::move(queue)) {}
CommandSender::CommandSender(CommandSender&&) noexcept = default;
CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
    if (this != &other) {
        if (queue_)
            queue_->close_sender();
        queue_ = std::move(other.queue_);
    }
    return *this;
}
CommandSender::~CommandSender() {
    if (queue_)
        queue_->close_sender();
}

Result<> CommandSender::try_send(std::string line) {
    if (!queue_)
        return fail("connection ended");
    switch (queue_->try_push(line)) {
    case detail::Queue<std::string>::Push::ok:
        return {};
    case detail::Queue<std::string>::Push::full:
        return fail("queue full");
    case detail::Queue<std::string>::Push::closed:
        break;
    }
    return fail("connection ended");
}

EventReceiver::EventReceiver(std::shared_ptr<detail::Queue<NetEvent>> queue) : queue_(std::move(queue)) {}
EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;
EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
    if (this != &other) {
        if (queue_)
            queue_->close_receiver();
        queue_ = std::move(other.queue_);
    }
    return *this;
}
EventReceiver::~EventReceiver() {
    if (queue_)
        queue_->close_receiver();
}

std::optional<NetEvent> EventReceiver::try_receive() {
    if (!queue_)
        return std::nullopt;
    return queue_->try_pop();
}

bool EventReceiver::closed() const { return !queue_ || queue_->drained(); }

CommandReceiver::CommandReceiver(std::shared_ptr<detail::Queue<std::string>> queue) : queue_(std::move(queue)) {}
CommandReceiver::CommandReceiver(CommandReceiver&&) noexcept = default;
CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
    if (this != &other) {
        if (queue_)
            queue_->close_receiver();
        queue_ = std::move(other.queue_);
    }
    return *this;
}
CommandReceiver::~CommandReceiver() {
    if (queue_)
        queue_->close_receiver();
}

std::optional<std::string> CommandReceiver::try_receive() {
    if (!queue_)
        return std::nullopt;
    return queue_->try_pop();
}

asio::awaitable<std::optional<std::string>> CommandReceiver::receive() {
    if (!queue_)
        co_return std::nullopt;
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        if (co_await cancelled())
            co_return std::nullopt;
        if (auto line = queue_->try_pop())
            co_return line;
        if (queue_->drained())
            co_return std::nullopt;
        auto [ec] = co_await queue_->async_wait_readable(ex, asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return std::nullopt;
    }
}

EventSender::EventSender(std::shared_ptr<detail::Queue<NetEvent>> queue) : queue_(std::move(queue)) {}
EventSender::EventSender(EventSender&&) noexcept = default;
EventSender& EventSender::operator=(EventSender&& other) noexcept {
    if (this != &other) {
        if (queue_)
            queue_->close_sender();
        queue_ = std::move(other.queue_);
    }
    return *this;
}
EventSender::~EventSender() {
    if (queue_)
        queue_->close_sender();
}

bool EventSender::try_send(NetEvent event) {
    return queue_ && queue_->try_push(event) == detail::Queue<NetEvent>::Push::ok;
}

asio::awaitable<bool> EventSender::send(NetEvent event) {
    if (!queue_)
        co_return false;
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        if (co_await cancelled())
            co_return false;
        switch (queue_->try_push(event)) {
        case detail::Queue<NetEvent>::Push::ok:
            co_return true;
        case detail::Queue<NetEvent>::Push::closed:
            co_return false;
        case detail::Queue<NetEvent>::Push::full:
            break;
        }
        auto [ec] = co_await queue_->async_wait_writable(ex, asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return false;
    }
}

std::pair<ConnectionEnds, TaskEnds> make_queues() {
    auto commands = std::make_shared<detail::Queue<std::string>>(COMMAND_CAPACITY);
    auto events = std::make_shared<detail::Queue<NetEvent>>(EVENT_CAPACITY);
    return {ConnectionEnds{CommandSender(commands), EventReceiver(events)},
            TaskEnds{CommandReceiver(commands), EventSender(events)}};
}

}  // namespace snakko::net
