#include "irc/line.hpp"
#include <gtest/gtest.h>
using namespace snakko::irc;
TEST(ParseLine, Smoke) {
    auto m = parse_line(":Q!service@Snakkonet PRIVMSG #danmark :Velkommen til");
    EXPECT_EQ(m.source, "Q");
    EXPECT_EQ(m.command, "PRIVMSG");
    ASSERT_EQ(m.params.size(), 2u);
}
