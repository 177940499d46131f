#include "ui/nick_style.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace snakko;

namespace snakko::art {
void PrintTo(const Rgb& c, std::ostream* os) { *os << "rgb(" << +c.r << "," << +c.g << "," << +c.b << ")"; }
}  // namespace snakko::art

namespace {

struct StyleCase {
    std::string nick;
    std::string own;
    bool q_is_service;
    art::Rgb color;
    int avatar;
};

TEST(NickStyle, ColourAndAvatarByRule) {
    // "bob": h = (98 * 31 + 111) * 31 + 98 = 97717, 97717 % 5 = 2; the 8-bit
    // hash is 181, odd, so picture 3.
    const StyleCase cases[] = {
        {"anna", "anna", true, art::COLOR_ACCENT, 0},
        {"ANNA", "anna", true, art::COLOR_ACCENT, 0},  // own nick in another letter case
        {"Q", "anna", true, art::COLOR_Q, 1},
        {"Q", "Q", true, art::COLOR_ACCENT, 1},  // own colour, but Q's picture
        {"q", "anna", true, art::NICK_PALETTE[113 % 5], 3},  // lower-case q is an ordinary nick
        {"", "anna", true, art::NICK_PALETTE[0], 2},
        {"bob", "anna", true, art::NICK_PALETTE[2], 3},
        {"Bob", "anna", true, art::NICK_PALETTE[2], 3},  // lower-cased before hashing
        {"Q", "anna", false, art::NICK_PALETTE[113 % 5], 3},  // Q on another network: the hash of "q"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nick + " as seen by " + c.own);
        EXPECT_EQ(ui::nick_color(c.nick, c.own, c.q_is_service), c.color);
        EXPECT_EQ(ui::avatar_index(c.nick, c.own, c.q_is_service), c.avatar);
    }
}

TEST(NickStyle, UnicodeNicksHashTheirLowerCase) {
    // Full lower-casing: Å and å give the same colour and picture; the bytes
    // differ, so ASCII folding alone would not.
    EXPECT_EQ(ui::nick_color("ÅSE", "anna"), ui::nick_color("åse", "anna"));
    EXPECT_EQ(ui::avatar_index("ÅSE", "anna"), ui::avatar_index("åse", "anna"));
    // Own-nick matching is ASCII only: a different byte length never matches.
    EXPECT_NE(ui::nick_color("ÅSE", "åse"), art::COLOR_ACCENT);
}

TEST(NickStyle, EveryPaletteEntryAndBothPicturesAreReached) {
    bool colours[5] = {};
    bool pictures[4] = {};
    for (int i = 0; i < 200; ++i) {
        const std::string nick = "n" + std::to_string(i);
        const art::Rgb c = ui::nick_color(nick, "anna");
        for (std::size_t k = 0; k < art::NICK_PALETTE.size(); ++k)
            colours[k] = colours[k] || c == art::NICK_PALETTE[k];
        pictures[ui::avatar_index(nick, "anna")] = true;
    }
    for (bool seen : colours)
        EXPECT_TRUE(seen);
    EXPECT_FALSE(pictures[0]);
    EXPECT_FALSE(pictures[1]);
    EXPECT_TRUE(pictures[2]);
    EXPECT_TRUE(pictures[3]);
}

}  // namespace
