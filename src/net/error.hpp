#pragma once
// Errors the network task itself raises, and the Danish names it gives the
// common failures of the lower layers (reason_of). Their texts reach the user
// as the reason of a closed connection; a rarer failure keeps the lower
// layer's own words.

#include <boost/system/error_code.hpp>

#include <string>
#include <type_traits>

namespace snakko::net {

enum class NetError {
    timed_out = 1,        // "Der kom intet svar i tide."
    no_address,           // "Serverens navn findes ikke."
    server_full,          // "Serveren er fuld. Prøv igen senere."
    local_server_failed,  // "Lokal server kunne ikke starte."
    invalid_url,          // "Ugyldig WebSocket-adresse."
    foreign_local_server, // "Porten til den lokale server bruges af en anden bruger."
    refused,              // "Serveren afviste forbindelsen."
    unreachable,          // "Serveren kan ikke nås."
    lookup_failed,        // "Serverens navn kunne ikke slås op lige nu."
    reset,                // "Serveren afbrød forbindelsen."
    wrong_name,           // "Certifikatet gælder for et andet navn."
    unknown_issuer,       // "Certifikatet er udstedt af en ukendt myndighed."
    not_valid_now,        // "Certifikatet er udløbet eller endnu ikke gyldigt."
    self_signed,          // "Certifikatet er selvsigneret."
};

const boost::system::error_category& net_category() noexcept;

// The reason a user is shown for `ec`: a Danish one for the common failures
// (refused, unreachable, an unknown name, a time-out, a reset), the lower
// layer's words for the rest.
std::string reason_text(const boost::system::error_code& ec);

// What a refused certificate's verification result means to the user; no
// error when it is none of the common cases.
boost::system::error_code certificate_error(long verify_result) noexcept;

inline boost::system::error_code make_error_code(NetError e) noexcept {
    return {static_cast<int>(e), net_category()};
}

}  // namespace snakko::net

template <>
struct boost::system::is_error_code_enum<snakko::net::NetError> : std::true_type {};
