// snakko-probe [--nick NICK] local | irc HOST[:PORT] | shared [URL]
//
// Runs one network task and wires it to the terminal: every event is printed
// the moment it arrives ("< " + line, "closed: " + reason), every line read
// from standard input is offered as an outgoing line ("! " + why when it is
// refused). The probe exits with status 0 after Closed. When standard input
// ends it keeps waiting for Closed; a second end of input (on a terminal) or
// a signal drops the sender, which ends the connection; a second signal
// exits at once.
//
// "local" starts the `snakkonet` that sits next to the probe when nothing
// listens on the local port (the probe itself cannot serve).

#include "runtime/runtime.hpp"
#include "net/connection.hpp"

#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

namespace net = snakko::net;

constexpr std::string_view USAGE = "usage: snakko-probe [--nick NICK] local | irc HOST[:PORT] | shared [URL]\n";

volatile std::sig_atomic_t signals = 0;

extern "C" void on_signal(int) { signals = signals + 1; }

// What the other threads tell the main thread; the repaint request only wakes it.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::optional<std::string>> input;  // nothing = end of input
    bool poked = false;

    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        wake.notify_one();
    }
    void push(std::optional<std::string> line) {
        {
            std::lock_guard lock(mutex);
            input.push_back(std::move(line));
        }
        wake.notify_one();
    }
};

std::string server_next_to_probe() {
    const auto self = snakko::net::running_executable();
    if (!self)
        return "snakkonet";
    // The same extension as the probe's own: ".exe" on Windows.
    const std::u8string path = (self->parent_path() / ("snakkonet" + self->extension().string())).u8string();
    return std::string(path.begin(), path.end());
}

void read_input(Mailbox& mailbox) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    for (int ends = 0; ends < 2;) {
        std::string line;
        if (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            mailbox.push(std::move(line));
            continue;
        }
        mailbox.push(std::nullopt);
        ++ends;
        // Only a terminal can end its input twice; a pipe stays ended.
        if (!terminal)
            return;
        std::cin.clear();
    }
}

void print(std::string_view prefix, std::string_view text) {
    std::fwrite(prefix.data(), 1, prefix.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string nick = "SnakkoProbe";
    int i = 1;
    if (i + 1 < argc && std::string_view(argv[i]) == "--nick") {
        nick = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        std::fputs(USAGE.data(), stderr);
        return 2;
    }
    const std::string_view mode = argv[i++];
    net::ConnectionTarget target;
    net::ConnectOptions options;
    if (mode == "local" && i == argc) {
        target = net::Local{};
        options.local.executable = server_next_to_probe();
    } else if (mode == "irc" && i + 1 == argc) {
        auto irc = net::parse_host_port(argv[i], 6697);
        if (!irc) {
            std::fputs(USAGE.data(), stderr);
            return 2;
        }
        target = *irc;
    } else if (mode == "shared" && i + 1 >= argc) {
        target = net::Shared{};
        if (i < argc)
            options.shared_url = argv[i];
    } else {
        std::fputs(USAGE.data(), stderr);
        return 2;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    Mailbox mailbox;
    {
        snakko::runtime::Runtime runtime;
        auto ends = net::start_connection(target, nick, net::RepaintHandle([&mailbox] { mailbox.poke(); }),
                                          options);
        std::thread(read_input, std::ref(mailbox)).detach();
        int input_ends = 0;
        bool dropped = false;
        for (;;) {
            std::deque<std::optional<std::string>> input;
            {
                std::unique_lock lock(mailbox.mutex);
                mailbox.wake.wait_for(lock, std::chrono::milliseconds(100),
                                      [&] { return mailbox.poked || !mailbox.input.empty(); });
                mailbox.poked = false;
                input.swap(mailbox.input);
            }
            while (auto event = ends.events.try_receive()) {
                if (event->kind == net::NetEvent::Kind::Line) {
                    print("< ", event->text);
                } else {
                    print("closed: ", event->text);
                    std::fflush(stdout);
                    // The reader thread may sit in a blocking read: leave
                    // without waiting for it, once the runtime is down.
                    ends = {};
                    goto done;
                }
            }
            for (auto& line : input) {
                if (!line) {
                    ++input_ends;
                    continue;
                }
                if (dropped)
                    continue;
                auto sent = ends.commands.try_send(std::move(*line));
                if (!sent)
                    print("! ", sent.error().text);
            }
            if (signals >= 2)
                std::_Exit(130);
            if (!dropped && (input_ends >= 2 || signals >= 1)) {
                ends.commands = {};
                dropped = true;
            }
        }
    done:;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
