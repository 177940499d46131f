// The dispatcher over a small server (with the shared server's rules in
// fuzz_handle_line_shared): four connections (three with nicks, one of
// them logged in as the owner of a registered channel, one without a nick) and
// a few channels. Each input line is handled as one of the connections; after
// every line the state's invariants and the writability of every queued line
// are checked, and any violation aborts.
//
// Input: lines separated by LF. The first byte of a line picks the connection
// (low two bits); with its top bit set the connection instead disconnects and
// a fresh one takes its place; a first byte of '<', '=', '>' or '?' makes it
// join 64 new channels, so the channel limit is within reach. Otherwise the
// rest of the line goes to dispatch_line.
//
// As in the connection task, an account command's Argon2 step waits outside
// the dispatcher: it is finished (prove_account, finish_account) only when the
// same connection's next input line comes, or at the end of the input, so the
// other connections' lines in between run against its re-checks.

#include "irc/line.hpp"
#include "irc/unicode.hpp"
#include "server/dispatch.hpp"
#include "server/outbox.hpp"
#include "server/queued_lines.hpp"
#include "server/state.hpp"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace snakko;
using server::ConnectionId;

constexpr std::size_t SLOTS = 4;
// Each account command with a valid password costs an Argon2 hash (~20 MB,
// tens of ms); a few per input keep those paths reachable without letting
// them dominate.
constexpr int MAX_ACCOUNT_COMMANDS = 2;
constexpr std::string_view OWNER = "owner";
constexpr std::string_view OWNER_PASSWORD = "owner-password";
constexpr int BULK_JOIN = 64;

struct Harness {
    boost::asio::io_context io;
    std::filesystem::path dir;
    std::unique_ptr<server::ServerState> state;
    std::map<std::string, server::Channel> initial_channels;
    std::array<ConnectionId, SLOTS> slots{};
    std::array<std::optional<server::AccountAttempt>, SLOTS> waiting{};
    ConnectionId next_id = 0;
    std::vector<std::string> taken;
};

Harness* harness = nullptr;

// The shared server's rules, small enough for short inputs to reach them:
// quiet joins beyond two members, member lists of three, and channels one
// connection may create.
server::ServerRules rules() {
    server::ServerRules r;
#if defined(SNAKKO_FUZZ_SHARED_RULES)
    r.max_channels = 200;
    r.channels_per_user = 40;
    r.quiet_joins_above = 2;
    r.large_names = 3;
#endif
    return r;
}

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(harness->dir, ec);
}

Harness& setup() {
    if (harness)
        return *harness;
    harness = new Harness;
    std::string pattern = (std::filesystem::temp_directory_path() / "snakko-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        violated("temp folder");
    harness->dir = pattern;
    std::atexit(remove_dir);

    auto store = db::open_store(harness->dir / "snakko.sqlite");
    if (!store)
        violated("open store");
    if (!store->account_exists(OWNER) && !store->register_account(OWNER, OWNER_PASSWORD))
        violated("register owner");
    if (!store->save_room("#klub", OWNER, "Klubbens emne"))
        violated("save room");
    auto rooms = store->load_rooms();
    if (!rooms)
        violated("load rooms");
    harness->state = std::make_unique<server::ServerState>(server::make_state(std::move(*store), *rooms, rules()));
    harness->initial_channels = harness->state->channels;
    return *harness;
}

ConnectionId connect(Harness& h) {
    const ConnectionId id = ++h.next_id;
    server::add_user(*h.state, id, std::make_shared<server::Outbox>(h.io.get_executor()));
    return id;
}

void check_queued(Harness& h) {
    for (auto& [id, user] : h.state->users) {
        // The queue refuses such a line and fails instead of holding it.
        if (user.outbox->failed())
            violated("queued line not writable");
        h.taken.clear();
        server::test::take_lines(*user.outbox, h.taken);
        for (const std::string& line : h.taken)
            if (!irc::is_writable_line(line))
                violated("queued line not writable");
    }
}

void check_state(Harness& h) {
    const server::ServerState& state = *h.state;
    if (state.channels.size() > state.rules.max_channels)
        violated("more channels than the rules allow");
    for (const auto& [key, channel] : state.channels) {
        if (!irc::is_valid_channel_name(key) || irc::to_lower(key) != key)
            violated("channel key");
        if (channel.topic.size() > server::MAX_TOPIC)
            violated("topic too long");
        bool has_operator = false;
        for (const auto& [member, entry] : channel.members) {
            const auto user = state.users.find(member);
            if (user == state.users.end())
                violated("member is not a user");
            const server::MemberMode mode = entry.mode;
            if (mode != server::MODE_OPERATOR && mode != server::MODE_VOICE && mode != server::MODE_NONE)
                violated("member mode");
            has_operator = has_operator || mode == server::MODE_OPERATOR;
            if (entry.slot >= channel.outboxes.size() || channel.outboxes[entry.slot].first != member)
                violated("member queue slot");
            if (std::count(user->second.channels.begin(), user->second.channels.end(), key) != 1)
                violated("channel missing from its member's list");
        }
        if (channel.outboxes.size() != channel.members.size())
            violated("member queues differ from members");
        for (const auto& [member, outbox] : channel.outboxes) {
            const auto user = state.users.find(member);
            if (!channel.members.contains(member) || user == state.users.end() || user->second.outbox.get() != outbox)
                violated("member queue is not the member's");
        }
        for (server::ConnectionId member : channel.announced)
            if (!channel.members.contains(member))
                violated("announced member is not a member");
        if (!channel.owner && channel.members.empty())
            violated("empty ownerless channel");
        if (!channel.owner && !has_operator)
            violated("ownerless channel without operator");
    }
    for (const auto& [id, user] : state.users) {
        if (!user.nick.empty() && !irc::is_valid_nick(user.nick))
            violated("invalid nick");
        if (!user.nick.empty() && server::find_user_by_nick(state, user.nick) != id)
            violated("nick held twice");
        for (const std::string& key : user.channels)
            if (!state.channels.contains(key) || !state.channels.at(key).members.contains(id))
                violated("user lists a channel it is not in");
        if (state.rules.channels_per_user && user.created_channels > *state.rules.channels_per_user)
            violated("more channels created than the rules allow");
        if (user.account && *user.account != irc::ascii_lower(*user.account))
            violated("account not lower case");
        if (user.account && !h.state->store.account_exists(*user.account))
            violated("logged in to an account that is not stored");
    }
}

// The hash a connection waits for is done: the rest of its account command.
void finish_waiting(Harness& h, std::size_t slot) {
    if (!h.waiting[slot])
        return;
    const server::AccountAttempt attempt = std::move(*h.waiting[slot]);
    h.waiting[slot].reset();
    const server::AccountProof proof = server::prove_account(attempt);
    if (const auto done = server::finish_account(*h.state, h.slots[slot], attempt, proof); !done)
        server::send_refusal(*h.state, h.slots[slot], done.error().text);
    check_queued(h);
    check_state(h);
}

void reset(Harness& h) {
    // Disconnect everybody so the outboxes and channels start over.
    for (ConnectionId id : h.slots)
        if (id != 0)
            server::disconnect(*h.state, id);
    h.state->users.clear();
    h.state->nicks.clear();
    h.state->channels = h.initial_channels;

    for (ConnectionId& slot : h.slots)
        slot = connect(h);
    server::ServerState& state = *h.state;
    // The store keeps accounts that earlier inputs registered, so the nicks
    // are set without the registered-nick check to give every input the same
    // start; the owner is logged in without paying for a hash each time.
    server::set_nick(state, h.slots[0], "anna");
    server::set_nick(state, h.slots[1], "bert");
    state.users.at(h.slots[2]).account = std::string(OWNER);
    server::set_nick(state, h.slots[2], OWNER);
    server::handle_line(state, h.slots[0], "JOIN #a");
    server::handle_line(state, h.slots[1], "JOIN #a");
    server::handle_line(state, h.slots[1], "JOIN #danmark");
    server::handle_line(state, h.slots[2], "JOIN #klub");
    server::handle_line(state, h.slots[0], "JOIN #klub");
    check_queued(h);
    check_state(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = setup();
    reset(h);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int account_commands = 0;
    int bulk_channels = 0;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view chunk = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (chunk.empty())
            continue;
        const auto control = static_cast<unsigned char>(chunk.front());
        const std::size_t index = control % SLOTS;
        ConnectionId& slot = h.slots[index];
        // The connection reads its next line only once its hash is done.
        finish_waiting(h, index);
        if (control & 0x80) {
            server::disconnect(*h.state, slot);
            slot = connect(h);
        } else if ((control & 0xfc) == 0x3c) {
            for (int i = 0; i < BULK_JOIN; ++i) {
                server::handle_line(*h.state, slot, "JOIN #n" + std::to_string(bulk_channels++));
                check_queued(h);
            }
        } else {
            const std::string_view line = chunk.substr(1);
            if (irc::parse_line(line).command == "SNAKKO" && ++account_commands > MAX_ACCOUNT_COMMANDS)
                continue;
            server::Handled handled = server::dispatch_line(*h.state, slot, line);
            if (!handled.done) {
                // The connection task sends every refusal back as 400.
                server::send_refusal(*h.state, slot, handled.done.error().text);
            }
            h.waiting[index] = std::move(handled.attempt);
        }
        check_queued(h);
        check_state(h);
    }
    for (std::size_t index = 0; index < SLOTS; ++index)
        finish_waiting(h, index);
    return 0;
}
