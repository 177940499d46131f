#pragma once
// Errors of the line layer. Each text reaches the user unchanged as the reason
// of a closed connection: the framing errors are English, like the texts of
// the layers below, and a refused line to write has its Danish text.

#include <boost/system/error_code.hpp>

#include <type_traits>

namespace snakko::irc {

enum class LineError {
    line_too_long = 1,  // "max line length exceeded"
    invalid_utf8,       // "Unable to decode input as UTF8"
    invalid_line,       // "Ugyldig IRC-linje": a line to write holds NUL, CR or LF
    write_zero,         // the stream accepted zero bytes
};

const boost::system::error_category& line_category() noexcept;

inline boost::system::error_code make_error_code(LineError e) noexcept {
    return {static_cast<int>(e), line_category()};
}

}  // namespace snakko::irc

template <>
struct boost::system::is_error_code_enum<snakko::irc::LineError> : std::true_type {};
