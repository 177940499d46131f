#include "ui/nick_style.hpp"

#include "chat/model.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace snakko;

namespace snakko::art {
void PrintTo(const Rgb& c, std::ostream* os) { *os << "rgb(" << +c.r << "," << +c.g << "," << +c.b << ")"; }
}  // namespace snakko::art

namespace {

const net::ConnectionTarget HOUSE = net::Local{};
const net::ConnectionTarget ELSEWHERE = net::Irc{"irc.libera.chat", 6697};

struct StyleCase {
    std::string nick;
    std::string own;
    net::ConnectionTarget target;
    art::Rgb color;
    int avatar;
};

TEST(NickStyle, ColourAndAvatarByRule) {
    // "bob": h = (98 * 31 + 111) * 31 + 98 = 97717, 97717 % 5 = 2; the 8-bit
    // hash is 181, odd, so picture 3.
    const StyleCase cases[] = {
        {"anna", "anna", HOUSE, art::COLOR_ACCENT, 0},
        {"ANNA", "anna", HOUSE, art::COLOR_ACCENT, 0},  // own nick in another letter case
        {"Q", "anna", HOUSE, art::COLOR_Q, 1},
        {"Q", "anna", net::Shared{}, art::COLOR_Q, 1},
        {"Q", "Q", HOUSE, art::COLOR_ACCENT, 1},  // own colour, but Q's picture
        {"q", "anna", HOUSE, art::NICK_PALETTE[113 % 5], 3},  // lower-case q is an ordinary nick
        {"", "anna", HOUSE, art::NICK_PALETTE[0], 2},
        {"bob", "anna", HOUSE, art::NICK_PALETTE[2], 3},
        {"Bob", "anna", HOUSE, art::NICK_PALETTE[2], 3},  // lower-cased before hashing
        {"Q", "anna", ELSEWHERE, art::NICK_PALETTE[113 % 5], 3},  // Q on another network: the hash of "q"
        {"Q", "Q", ELSEWHERE, art::COLOR_ACCENT, 0},  // an own nick Q there is only oneself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nick + " as seen by " + c.own + (chat::is_snakko_target(c.target) ? " at home" : " elsewhere"));
        EXPECT_EQ(ui::is_service_q(c.target, c.nick), c.avatar == 1);
        EXPECT_EQ(ui::nick_color(c.target, c.nick, c.own), c.color);
        EXPECT_EQ(ui::avatar_index(c.target, c.nick, c.own), c.avatar);
    }
}

TEST(NickStyle, UnicodeNicksHashTheirLowerCase) {
    // Full lower-casing: Å and å give the same colour and picture; the bytes
    // differ, so ASCII folding alone would not.
    EXPECT_EQ(ui::nick_color(HOUSE, "ÅSE", "anna"), ui::nick_color(HOUSE, "åse", "anna"));
    EXPECT_EQ(ui::avatar_index(HOUSE, "ÅSE", "anna"), ui::avatar_index(HOUSE, "åse", "anna"));
    // Own-nick matching is ASCII only: a different byte length never matches.
    EXPECT_NE(ui::nick_color(HOUSE, "ÅSE", "åse"), art::COLOR_ACCENT);
}

TEST(NickStyle, EveryPaletteEntryAndBothPicturesAreReached) {
    bool colours[5] = {};
    bool pictures[4] = {};
    for (int i = 0; i < 200; ++i) {
        const std::string nick = "n" + std::to_string(i);
        const art::Rgb c = ui::nick_color(HOUSE, nick, "anna");
        for (std::size_t k = 0; k < art::NICK_PALETTE.size(); ++k)
            colours[k] = colours[k] || c == art::NICK_PALETTE[k];
        pictures[ui::avatar_index(HOUSE, nick, "anna")] = true;
    }
    for (bool seen : colours)
        EXPECT_TRUE(seen);
    EXPECT_FALSE(pictures[0]);
    EXPECT_FALSE(pictures[1]);
    EXPECT_TRUE(pictures[2]);
    EXPECT_TRUE(pictures[3]);
}

}  // namespace
