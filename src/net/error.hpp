#pragma once
// Errors the network task itself raises. Their texts reach the user as the
// reason of a closed connection, next to the texts of the lower layers.

#include <boost/system/error_code.hpp>

#include <type_traits>

namespace snakko::net {

enum class NetError {
    timed_out = 1,        // "timed out"
    no_address,           // "could not resolve to any address"
    server_full,          // "Serveren er fuld. Prøv igen senere."
    local_server_failed,  // "Lokal server kunne ikke starte."
    invalid_url,          // "invalid WebSocket URL"
    foreign_local_server, // "Porten til den lokale server bruges af en anden bruger."
};

const boost::system::error_category& net_category() noexcept;

inline boost::system::error_code make_error_code(NetError e) noexcept {
    return {static_cast<int>(e), net_category()};
}

}  // namespace snakko::net

template <>
struct boost::system::is_error_code_enum<snakko::net::NetError> : std::true_type {};
