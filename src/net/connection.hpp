#pragma once
// The client's network task as the window sees it: start_connection, the
// events that come back, the two bounded queues and the repaint handle.
// Nothing else crosses between the interface thread and a task.

#include "base/result.hpp"
#include "net/target.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace snakko::net {

struct NetEvent {
    enum class Kind { Line, Closed };
    Kind kind = Kind::Line;
    std::string text;  // the received line, or the reason of the end

    static NetEvent line(std::string text) { return {Kind::Line, std::move(text)}; }
    static NetEvent closed(std::string reason) { return {Kind::Closed, std::move(reason)}; }
    friend bool operator==(const NetEvent&, const NetEvent&) = default;
};

inline constexpr std::size_t COMMAND_CAPACITY = 64;
inline constexpr std::size_t EVENT_CAPACITY = 256;

// Asks the window to run its next frame soon. Cheap to copy, callable from any
// thread; an empty handle does nothing.
class RepaintHandle {
public:
    RepaintHandle() = default;
    explicit RepaintHandle(std::function<void()> request)
        : request_(std::make_shared<const std::function<void()>>(std::move(request))) {}
    void operator()() const {
        if (request_ && *request_)
            (*request_)();
    }

private:
    std::shared_ptr<const std::function<void()>> request_;
};

namespace detail {
template <class T>
class Queue;  // bounded, thread-safe; defined in queue.hpp
}

enum class QueueSide { sending, receiving };

// One end of a bounded queue between the interface thread and a network task.
// Dropping an end closes its side: after the sender goes, the receiver still
// takes what was sent and then reports the end; after the receiver goes,
// sends fail and what was queued is thrown away. The interface calls only the
// non-waiting members; the waiting ones are the task's and support
// cancellation (for `||`).
template <class T, QueueSide Side>
class QueueEnd {
public:
    QueueEnd() = default;
    explicit QueueEnd(std::shared_ptr<detail::Queue<T>> queue);
    QueueEnd(QueueEnd&&) noexcept;
    QueueEnd& operator=(QueueEnd&&) noexcept;
    ~QueueEnd();

    // Never waits. Fails with "queue full" when the queue is at its capacity
    // and with "connection ended" once the receiver is gone.
    Result<> try_send(T item)
        requires(Side == QueueSide::sending);
    // Waits for room; false (the item dropped) once the receiver is gone or
    // when cancelled.
    boost::asio::awaitable<bool> send(T item)
        requires(Side == QueueSide::sending);

    // Never waits: the next item, or nothing.
    std::optional<T> try_receive()
        requires(Side == QueueSide::receiving);
    // Waits for the next item; nothing once the sender is gone and every item
    // is taken, or when cancelled.
    boost::asio::awaitable<std::optional<T>> receive()
        requires(Side == QueueSide::receiving);
    // True once the sender is gone and every item has been taken.
    bool closed() const
        requires(Side == QueueSide::receiving);

private:
    std::shared_ptr<detail::Queue<T>> queue_;
};

// The interface sends commands and receives events; dropping its command
// sender tells the task to end, dropping its event receiver makes the task's
// later events vanish silently.
using CommandSender = QueueEnd<std::string, QueueSide::sending>;
using EventReceiver = QueueEnd<NetEvent, QueueSide::receiving>;
// The network task's two ends.
using CommandReceiver = QueueEnd<std::string, QueueSide::receiving>;
using EventSender = QueueEnd<NetEvent, QueueSide::sending>;

struct ConnectionEnds {
    CommandSender commands;
    EventReceiver events;
};

struct TaskEnds {
    CommandReceiver commands;
    EventSender events;
};

// A fresh pair of queues (64 commands, 256 events) without a task: the
// network task takes the task ends; tests hold both. Any end may outlive the
// Runtime: a wait still parked in a queue goes with the runtime.
std::pair<ConnectionEnds, TaskEnds> make_queues();

// "wss://" + the shared server's host (fixed at build time) + "/chat".
extern const std::string_view SHARED_SERVER_URL;

inline constexpr std::string_view CLOSED_NORMALLY = "Forbindelsen blev lukket.";

// The full path of the running executable, which is what a launch starts
// when no other program is named; nothing when the system cannot tell.
std::optional<std::filesystem::path> running_executable();

// Where the local server listens and how it is started. The program uses the
// defaults; tests move the address and shorten the waits.
struct LocalServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 17433;
    int tries = 30;
    std::chrono::milliseconds interval{100};
    // The executable to start with "--server-auto" (UTF-8); empty means the
    // running one.
    std::string executable;
    // Told the id of every process started, right after the start.
    std::function<void(long process_id)> launched;
};

struct ConnectOptions {
    std::chrono::milliseconds connect_timeout{16'000};  // Irc and Shared opening
    std::chrono::milliseconds receive_timeout{80'000};  // Shared: no frame at all
    std::chrono::milliseconds send_timeout{8'000};      // Shared: one message
    // The WebSocket for Shared: "wss://host[:port]/path".
    std::string shared_url{SHARED_SERVER_URL};
    LocalServerOptions local;
};

// Starts the network task for `target` on the current runtime and returns at
// once; every failure arrives later as a Closed event.
ConnectionEnds start_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint);
ConnectionEnds start_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint,
                                ConnectOptions options);

// The network task itself, for callers that hold the queue ends (tests): it
// finishes once Closed has been offered.
boost::asio::awaitable<void> run_connection(ConnectionTarget target, std::string nick, RepaintHandle repaint,
                                            TaskEnds ends, ConnectOptions options);

}  // namespace snakko::net
