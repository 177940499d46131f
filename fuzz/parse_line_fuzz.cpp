// parse_line must accept any text, and what it returns must lie inside the line.
#include "irc/line.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace snakko::irc;

namespace {
bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const IrcMessage m = parse_line(line);
    if (!inside(m.source, line) || m.command.size() > line.size())
        std::abort();
    for (char c : m.command)
        if (c >= 'a' && c <= 'z')
            std::abort();
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        if (!inside(m.params[i], line))
            std::abort();
        // Only the last parameter may hold a space.
        if (i + 1 < m.params.size() && (m.params[i].empty() || m.params[i].find(' ') != std::string_view::npos))
            std::abort();
    }
    is_valid_nick(line);
    is_valid_channel_name(line);
    return 0;
}
