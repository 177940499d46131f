/*
 * Turns failures into the text a user reads when a connection ends. A NetError becomes an
 * error_code tied to the one category object here, so its Danish wording comes back out through
 * message(). Failures from the socket and resolver layers are first matched to a NetError and then
 * worded by the same table, while certificate results are only translated to a code, which the
 * caller can word later.
 */
#include "net/error.hpp"

#include <boost/asio/error.hpp>

#include <openssl/x509_vfy.h>

#include <string>

namespace snakko::net {
namespace {

class NetCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "snakko.net"; }

    std::string message(int ev) const override {
        switch (static_cast<NetError>(ev)) {
        case NetError::timed_out: return "Der kom intet svar i tide.";
        case NetError::no_address: return "Serverens navn findes ikke.";
        case NetError::server_full: return "Serveren er fuld. Prøv igen senere.";
        case NetError::local_server_failed: return "Lokal server kunne ikke starte.";
        case NetError::invalid_url: return "Ugyldig WebSocket-adresse.";
        case NetError::foreign_local_server: return "Porten til den lokale server bruges af en anden bruger.";
        case NetError::refused: return "Serveren afviste forbindelsen.";
        case NetError::unreachable: return "Serveren kan ikke nås.";
        case NetError::lookup_failed: return "Serverens navn kunne ikke slås op lige nu.";
        case NetError::reset: return "Serveren afbrød forbindelsen.";
        case NetError::wrong_name: return "Certifikatet gælder for et andet navn.";
        case NetError::unknown_issuer: return "Certifikatet er udstedt af en ukendt myndighed.";
        case NetError::not_valid_now: return "Certifikatet er udløbet eller endnu ikke gyldigt.";
        case NetError::self_signed: return "Certifikatet er selvsigneret.";
        }
        // Reached for a value outside the enum, such as 0 or 15. With no default label above, a
        // compiler can warn when a new enumerator lacks its text.
        return "unknown network error";
    }
};

}  // namespace

const boost::system::error_category& net_category() noexcept {
    // Error codes compare their categories by identity, so every NetError code must refer to this
    // single object.
    static const NetCategory category;
    return category;
}

std::string reason_text(const boost::system::error_code& ec) {
    namespace error = boost::asio::error;
    // Compared by condition as well as by value: the system's codes differ
    // between Linux and Windows, and resolving reports in a category of its own.
    const auto is = [&ec](auto code) { return ec == code; };
    if (is(error::timed_out))
        return make_error_code(NetError::timed_out).message();
    if (is(error::connection_refused))
        return make_error_code(NetError::refused).message();
    if (is(error::network_unreachable) || is(error::host_unreachable) || is(error::network_down))
        return make_error_code(NetError::unreachable).message();
    if (is(error::host_not_found))
        return make_error_code(NetError::no_address).message();
    // Kept apart from an unknown name: here the resolver gave no verdict, so the name may well
    // exist.
    if (is(error::host_not_found_try_again) || is(error::no_recovery))
        return make_error_code(NetError::lookup_failed).message();
    if (is(error::connection_reset) || is(error::connection_aborted))
        return make_error_code(NetError::reset).message();
    // NetError codes also end here, since their category matches none of the tests above:
    // NetError::server_full yields its own Danish text.
    return ec.message();
}

boost::system::error_code certificate_error(long verify_result) noexcept {
    switch (verify_result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return make_error_code(NetError::wrong_name);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return make_error_code(NetError::unknown_issuer);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return make_error_code(NetError::not_valid_now);
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return make_error_code(NetError::self_signed);
    default:
        // An empty result does not mean the certificate was accepted: X509_V_ERR_CERT_REVOKED
        // lands here just as X509_V_OK does, so the caller must keep its original error.
        return {};
    }
}

}  // namespace snakko::net
