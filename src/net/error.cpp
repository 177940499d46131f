/*
 * Supplies the message texts and the single category object behind NetError codes, which
 * make_error_code in the header pairs with the enum's number.
 */
#include "net/error.hpp"

#include <string>

namespace snakko::net {
namespace {

class NetCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "snakko.net"; }

    std::string message(int ev) const override {
        switch (static_cast<NetError>(ev)) {
        case NetError::timed_out: return "timed out";
        case NetError::no_address: return "could not resolve to any address";
        case NetError::server_full: return "Serveren er fuld. Prøv igen senere.";
        case NetError::local_server_failed: return "Lokal server kunne ikke starte.";
        case NetError::invalid_url: return "invalid WebSocket URL";
        case NetError::foreign_local_server: return "Porten til den lokale server bruges af en anden bruger.";
        }
        // Reached by numbers outside the enum, such as 0, since the enumerators start at 1.
        return "unknown network error";
    }
};

}  // namespace

const boost::system::error_category& net_category() noexcept {
    // Boost compares categories by address, so all codes must share this one object.
    static const NetCategory category;
    return category;
}

}  // namespace snakko::net
