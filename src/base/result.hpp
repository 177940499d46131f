#pragma once
// The project's one error-as-value vocabulary: an operation returns either its
// value or an Error holding the text that a caller shows or passes on.
// Nothing is thrown across units.

#include <boost/system/result.hpp>

#include <concepts>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace snakko {

struct Error {
    std::string text;

    friend bool operator==(const Error&, const Error&) = default;
};

// `Result<T>` is read with `*r`, `r->` and `r.error()`; `.value()` exists but
// throws, so it is for tests only.
template <class T = void>
using Result = boost::system::result<T, Error>;

// An Error from any text: a literal, a std::string, a string_view.
template <class Text>
    requires std::constructible_from<std::string, Text&&>
Error fail(Text&& text) {
    return Error{std::string(std::forward<Text>(text))};
}

// A Result holding `value`. A path or a text converts to Error as well, so
// `return value;` would not say which side is meant; `return ok(value);` does.
template <class T>
Result<std::decay_t<T>> ok(T&& value) {
    return Result<std::decay_t<T>>(boost::system::in_place_value, std::forward<T>(value));
}

// Lets boost::system::result::value() throw for an Error.
[[noreturn]] inline void throw_exception_from_error(const Error& e, const boost::source_location&) {
    throw std::runtime_error(e.text);
}

}  // namespace snakko
