// Account commands over real connections: when a burst of them is answered,
// and what the chat meanwhile notices of it.

#include "tcp_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace snakko::server::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(TcpServer, EachAccountAnswerGoesOutWhenItsOwnHashIsDone) {
    start();
    constexpr int N = 50;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < N; ++i) {
        clients.push_back(std::make_unique<Client>(port()));
        clients.back()->register_as("gaest" + std::to_string(i));
    }
    Client bystander(port());
    bystander.register_as("tilskuer");

    const auto sent = Clock::now();
    for (int i = 0; i < N; ++i)
        clients[i]->send("SNAKKO REGISTER konto" + std::to_string(i) + " :hemmeligt-ord");

    // Every client is looked at in turn; the bystander pings meanwhile.
    std::vector<std::optional<Clock::duration>> answered(N);
    Clock::duration worst_ping{};
    int pings = 0;
    for (int round = 0; round < 100000 && std::count(answered.begin(), answered.end(), std::nullopt) > 0; ++round) {
        if (Clock::now() - sent > 60s)
            break;
        for (int i = 0; i < N; ++i) {
            if (answered[i])
                continue;
            // The answer: the nick becomes the account's, then 900.
            if (auto line = clients[i]->line(1ms)) {
                answered[i] = Clock::now() - sent;
                const std::string name = "konto" + std::to_string(i);
                EXPECT_EQ(*line, ":gaest" + std::to_string(i) + "!user@local NICK :" + name);
                EXPECT_EQ(clients[i]->line(), ":Snakkonet 900 " + name + " " + name + " :Logget ind som " + name + ".");
            }
        }
        if (round % 5 == 0) {
            const auto before = Clock::now();
            bystander.sync("p" + std::to_string(round));
            worst_ping = std::max(worst_ping, Clock::now() - before);
            ++pings;
        }
    }
    ASSERT_EQ(std::count(answered.begin(), answered.end(), std::nullopt), 0);
    const auto [first, last] = std::minmax_element(answered.begin(), answered.end());
    // Two threads hash: the first answers come after a hash or two, the last
    // after all of them.
    EXPECT_LT(**first * 3, **last) << "first " << std::chrono::duration_cast<std::chrono::milliseconds>(**first).count()
                                   << " ms, last " << std::chrono::duration_cast<std::chrono::milliseconds>(**last).count()
                                   << " ms";
    EXPECT_GT(pings, 3);
    EXPECT_LT(worst_ping, 500ms);
}

}  // namespace
}  // namespace snakko::server::test
