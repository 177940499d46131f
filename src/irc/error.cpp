/*
 * Lets LineError values travel as Boost error codes: the code carries the number and the category,
 * and message() turns the number back into its text.
 */
#include "irc/error.hpp"

#include <string>

namespace snakko::irc {
namespace {

class LineCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "irc.line"; }

    std::string message(int ev) const override {
        switch (static_cast<LineError>(ev)) {
        case LineError::line_too_long: return "max line length exceeded";
        case LineError::invalid_utf8: return "Unable to decode input as UTF8";
        case LineError::invalid_line: return "Ugyldig IRC-linje";
        case LineError::write_zero: return "failed to write whole buffer";
        }
        return "unknown line error";
    }
};

}  // namespace

const boost::system::error_category& line_category() noexcept {
    // Boost compares such categories by address, so all codes must share this one object.
    static const LineCategory category;
    return category;
}

}  // namespace snakko::irc
