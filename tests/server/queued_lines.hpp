#pragma once
// What a queue holds, line by line: taken as its writer takes it
// (Outbox::take_bytes) and split at the CR LF that ends every line. Shared by
// the server's tests and the dispatcher's fuzz target.

#include "server/outbox.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace snakko::server::test {

// Moves every waiting line into `out` (appending), oldest first, one element
// per line and without CR LF.
inline void take_lines(Outbox& outbox, std::vector<std::string>& out) {
    constexpr std::string_view CRLF = "\r\n";
    std::string bytes;
    outbox.take_bytes(bytes);
    // Every line ends with CR LF and holds neither, so the split is exact.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find(CRLF, start);
        out.push_back(bytes.substr(start, end - start));
        start = end + CRLF.size();
    }
}

inline std::vector<std::string> take_lines(Outbox& outbox) {
    std::vector<std::string> out;
    take_lines(outbox, out);
    return out;
}

}  // namespace snakko::server::test
