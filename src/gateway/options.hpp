#pragma once
// The shared server's command line: `snakkonet --shared-server [OPTION VALUE]...`.
// Every option has a default fit for a production machine; every value is
// checked, and a wrong one is refused with a sentence naming the option.

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::gateway {

using Seconds = std::chrono::duration<double>;

struct SharedOptions {
    // Where to listen: a host or address and a port. An empty host is every
    // address of the machine (IPv6 and IPv4).
    std::string listen_host;
    std::string listen_port = "443";
    std::filesystem::path cert;  // PEM: the certificate, then its chain
    std::filesystem::path key;   // PEM: the private key
    std::filesystem::path data;  // the store's folder
    // A PostgreSQL database (postgresql://...) that several servers share;
    // empty: the SQLite file in `data`.
    std::string store;
    // Redis (redis://HOST:PORT) for a node of several servers behind one
    // address; empty: the server runs alone, its state in memory.
    std::string cluster;
    std::size_t max_connections = 50000;
    int threads = 1;

    // Per client address (an IPv6 client counts by its /64).
    std::size_t per_address = 20;
    std::size_t connects_per_minute = 30;
    std::size_t registers_per_hour = 5;
    std::size_t failed_logins_per_minute = 5;
    // Peers allowed to name the client in an X-Forwarded-For header.
    std::vector<std::string> trusted_proxies;

    // Per connection: a burst of lines, then a sustained rate; lines beyond
    // wait, and a client with more than flood_queue lines waiting is ended.
    std::size_t flood_burst = 10;
    double flood_rate = 2.0;  // lines per second
    std::size_t flood_queue = 50;

    // Channels.
    std::size_t max_channels = 10000;
    std::size_t channels_per_user = 10;
    std::size_t quiet_joins_above = 500;
    std::size_t large_names = 500;

    // Times.
    Seconds handshake_timeout{10};     // TLS and WebSocket opening together
    Seconds registration_timeout{60};  // until NICK and USER
    Seconds ping_interval{30};         // a WebSocket ping this often
    Seconds idle_timeout{90};          // nothing heard for this long ends it
    Seconds write_timeout{8};          // a client that takes nothing for this long
    Seconds summary_interval{60};      // the summary line on standard error
    Seconds stop_timeout{5};           // for the close handshakes at SIGTERM
};

// The defaults: the certificate paths a certificate tool writes for the
// build's host name, the local server's data folder, the hardware's threads.
SharedOptions default_shared_options();

// Reads the arguments after `--shared-server`.
Result<SharedOptions> parse_shared_options(const std::vector<std::string_view>& args);

// The text `--help` prints: the run modes and every option with its default.
std::string usage_text();

}  // namespace snakko::gateway
