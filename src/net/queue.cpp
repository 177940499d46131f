#include "net/connection.hpp"
#include "net/queue.hpp"

namespace snakko::net {

namespace asio = boost::asio;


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
    auto line = co_await detail::pop_waiting(*queue_);
    co_return line;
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
    const bool sent = co_await detail::push_waiting(*queue_, std::move(event));
    co_return sent;
}

std::pair<ConnectionEnds, TaskEnds> make_queues() {
    auto commands = std::make_shared<detail::Queue<std::string>>(COMMAND_CAPACITY);
    auto events = std::make_shared<detail::Queue<NetEvent>>(EVENT_CAPACITY);
    return {ConnectionEnds{CommandSender(commands), EventReceiver(events)},
            TaskEnds{CommandReceiver(commands), EventSender(events)}};
}

}  // namespace snakko::net
