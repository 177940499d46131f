// Coroutines follow the project's rule (README.md, "Coroutines"): every
// co_await is a statement of its own with its result in a local, and co_spawn
// runs a plain coroutine function, never a lambda.

#include "net/connection.hpp"
#include "net/queue.hpp"

namespace snakko::net {

namespace asio = boost::asio;

namespace {

// The two closings differ: a closed sender leaves buffered items for the receiver to drain, while
// a closed receiver drops them.
template <class T>
void close_side(detail::Queue<T>& queue, QueueSide side) {
    if (side == QueueSide::sending)
        queue.close_sender();
    else
        queue.close_receiver();
}

}  // namespace

template <class T, QueueSide Side>
QueueEnd<T, Side>::QueueEnd(std::shared_ptr<detail::Queue<T>> queue) : queue_(std::move(queue)) {}

// Moving empties the source's pointer, so a moved-from end closes nothing when destroyed and its
// calls act as if the connection had ended.
template <class T, QueueSide Side>
QueueEnd<T, Side>::QueueEnd(QueueEnd&&) noexcept = default;

template <class T, QueueSide Side>
QueueEnd<T, Side>& QueueEnd<T, Side>::operator=(QueueEnd&& other) noexcept {
    if (this != &other) {
        // The old queue is closed before it is let go, or a peer waiting on it would never wake.
        if (queue_)
            close_side(*queue_, Side);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

template <class T, QueueSide Side>
QueueEnd<T, Side>::~QueueEnd() {
    if (queue_)
        close_side(*queue_, Side);
}

template <class T, QueueSide Side>
Result<> QueueEnd<T, Side>::try_send(T item)
    requires(Side == QueueSide::sending)
{
    if (!queue_)
        return fail("connection ended");
    // On full the item is lost with this by-value parameter, so a caller that wants to retry must
    // keep a copy.
    switch (queue_->try_push(item)) {
    case detail::Queue<T>::Push::ok:
        return {};
    case detail::Queue<T>::Push::full:
        return fail("queue full");
    case detail::Queue<T>::Push::closed:
        break;
    }
    return fail("connection ended");
}

template <class T, QueueSide Side>
asio::awaitable<bool> QueueEnd<T, Side>::send(T item)
    requires(Side == QueueSide::sending)
{
    if (!queue_)
        co_return false;
    // The wait holds only a reference to the queue, so this end must stay alive and unmoved until
    // it finishes.
    const bool sent = co_await detail::push_waiting(*queue_, std::move(item));
    co_return sent;
}

template <class T, QueueSide Side>
std::optional<T> QueueEnd<T, Side>::try_receive()
    requires(Side == QueueSide::receiving)
{
    if (!queue_)
        return std::nullopt;
    // Nothing can mean empty for now or ended for good; closed() tells them apart.
    return queue_->try_pop();
}

template <class T, QueueSide Side>
asio::awaitable<std::optional<T>> QueueEnd<T, Side>::receive()
    requires(Side == QueueSide::receiving)
{
    if (!queue_)
        co_return std::nullopt;
    auto item = co_await detail::pop_waiting(*queue_);
    co_return item;
}

template <class T, QueueSide Side>
bool QueueEnd<T, Side>::closed() const
    requires(Side == QueueSide::receiving)
{
    // With two items left after the sender has gone, this stays false until the second is taken.
    return !queue_ || queue_->drained();
}

// The member bodies are visible only here, so another item type needs its own pair of
// instantiations to link.
template class QueueEnd<std::string, QueueSide::sending>;
template class QueueEnd<std::string, QueueSide::receiving>;
template class QueueEnd<NetEvent, QueueSide::sending>;
template class QueueEnd<NetEvent, QueueSide::receiving>;

std::pair<ConnectionEnds, TaskEnds> make_queues() {
    auto commands = std::make_shared<detail::Queue<std::string>>(COMMAND_CAPACITY);
    auto events = std::make_shared<detail::Queue<NetEvent>>(EVENT_CAPACITY);
    // Commands flow towards the task and events back; each queue lives until both its ends have
    // let go.
    return {ConnectionEnds{CommandSender(commands), EventReceiver(events)},
            TaskEnds{CommandReceiver(commands), EventSender(events)}};
}

}  // namespace snakko::net
