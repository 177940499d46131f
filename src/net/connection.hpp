#pragma once
// What the window side and a network task share: the kinds of server a
// connection goes to, the events that come back, the two bounded queues and
// the repaint handle. Nothing else crosses between the two threads.

#include "base/result.hpp"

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
#include <variant>

namespace snakko::net {

struct Local {
    friend bool operator==(const Local&, const Local&) = default;
};
struct Shared {
    friend bool operator==(const Shared&, const Shared&) = default;
};
struct Irc {
    std::string host;
    std::uint16_t port = 6697;
    friend bool operator==(const Irc&, const Irc&) = default;
};
using ConnectionTarget = std::variant<Local, Shared, Irc>;

// "host", "host:port" or "[v6 address]:port" as a host and a port (1-65535);
// `default_port` when none is written. Nothing for an empty host, a colon
// without a port, or a port out of range.
std::optional<Irc> parse_host_port(std::string_view text, std::uint16_t default_port);

// The initial target of the window: Local when any argument after the program
// name is exactly "--local", otherwise Shared.
ConnectionTarget initial_target(int argc, const char* const* argv);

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
struct Queue;  // bounded, thread-safe; defined in queue.hpp
}

// Interface side of the command queue. Dropping it tells the task to end.
class CommandSender {
public:
    CommandSender() = default;
    explicit CommandSender(std::shared_ptr<detail::Queue<std::string>> queue);
    CommandSender(CommandSender&&) noexcept;
    CommandSender& operator=(CommandSender&&) noexcept;
    ~CommandSender();

    // Never waits. Fails with "queue full" when 64 lines are waiting and with
    // "connection ended" once the task is gone.
    Result<> try_send(std::string line);

private:
    std::shared_ptr<detail::Queue<std::string>> queue_;
};

// Interface side of the event queue. Dropping it makes the task's later
// events vanish silently.
class EventReceiver {
public:
    EventReceiver() = default;
    explicit EventReceiver(std::shared_ptr<detail::Queue<NetEvent>> queue);
    EventReceiver(EventReceiver&&) noexcept;
    EventReceiver& operator=(EventReceiver&&) noexcept;
    ~EventReceiver();

    // Never waits: the next queued event, or nothing.
    std::optional<NetEvent> try_receive();
    // True once the task is gone and every event has been taken.
    bool closed() const;

private:
    std::shared_ptr<detail::Queue<NetEvent>> queue_;
};

// Task side of the command queue.
class CommandReceiver {
public:
    CommandReceiver() = default;
    explicit CommandReceiver(std::shared_ptr<detail::Queue<std::string>> queue);
    CommandReceiver(CommandReceiver&&) noexcept;
    CommandReceiver& operator=(CommandReceiver&&) noexcept;
    ~CommandReceiver();

    std::optional<std::string> try_receive();
    // Waits for the next line; nothing once the sender is dropped and the
    // queue is empty. Supports cancellation (for `||`).
    boost::asio::awaitable<std::optional<std::string>> receive();

private:
    std::shared_ptr<detail::Queue<std::string>> queue_;
};

// Task side of the event queue.
class EventSender {
public:
    EventSender() = default;
    explicit EventSender(std::shared_ptr<detail::Queue<NetEvent>> queue);
    EventSender(EventSender&&) noexcept;
    EventSender& operator=(EventSender&&) noexcept;
    ~EventSender();

    // Never waits; false when full or when the receiver is gone.
    bool try_send(NetEvent event);
    // Waits for room; false (event dropped) when the receiver is gone.
    boost::asio::awaitable<bool> send(NetEvent event);

private:
    std::shared_ptr<detail::Queue<NetEvent>> queue_;
};

struct ConnectionEnds {
    CommandSender commands;
    EventReceiver events;
};

struct TaskEnds {
    CommandReceiver commands;
    EventSender events;
};

// A fresh pair of queues (64 commands, 256 events) without a task: the
// network task takes the task ends; tests hold both. A task waiting on a queue
// is parked in the queue itself, so drop the interface ends before the
// Runtime they were used with.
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
