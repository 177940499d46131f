/*
 * Links this server process with others through Redis: claims nicks under expiring keys, keeps
 * channel members in hashes and sends events by publish/subscribe. Server calls come in with the
 * state lock held; those needing an answer share one blocking connection, while the rest queue
 * commands for a publishing thread, which also renews claims and sweeps dead nodes. A listening
 * thread applies other nodes' events to the local state and to the replicas that answer membership
 * queries. A broken publishing connection loses its queued commands, so the node then asserts its
 * whole state again. The state lock comes before the sync, queue and heard locks.
 */
#include "cluster/redis_node.hpp"

#include "base/report.hpp"
#include "irc/line.hpp"
#include "irc/unicode.hpp"
#include "server/state.hpp"

#include <hiredis/hiredis.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Redis's keys and topics, all under "snakko:":
//   nick:<ASCII lower-case nick>  the claim, "<node>:<id> <r|g> <nick>"
//                                 (registered or guest), expiring
//   node:<node>                   the node is alive, expiring
//   members:<channel key>         hash "<node>:<id>" -> mode, '1' when
//                                 announced ('0' quiet), nick, and " " +
//                                 the account when logged in
//   channel:<channel key>         hash: topic, owner ("-" for none)
//   topic c:<channel key>         what happens in the channel
//   topic n:<node>                private lines to the node's users
// A message is "<node><kind><rest>", the sender's name having NODE_NAME_SIZE
// characters; a node skips its own.

namespace snakko::cluster {
namespace {

using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// The fixed width lets apply_event cut the sender and the kind off a message without a separator,
// so make_node_name must produce exactly this many characters.
constexpr std::size_t NODE_NAME_SIZE = 16;
// A claim lives this long unless renewed; a node renews its own claims three
// times as often, so a node that dies frees its nicks within this time.
constexpr auto CLAIM_LIFE = std::chrono::seconds(15);
// 15 s / 3 = 5 s, so one renewal may fail and the next still comes before the keys expire.
constexpr auto RENEW_EVERY = CLAIM_LIFE / 3;
// Used by the blocking connection and by both threads, each on its own, so an unreachable Redis is
// not hammered with connection attempts.
constexpr auto RETRY_EVERY = std::chrono::seconds(1);
// A call made under the state lock waits no longer than this for Redis.
constexpr auto CALL_TIMEOUT = std::chrono::milliseconds(500);

constexpr char EVENT_LINE = 'L';     // a line for every member
constexpr char EVENT_PEER = 'P';     // "<seq> <line>": once per recipient
// The field need not belong to the sender: an operator on one node can change a member of another,
// and the receiver compares the field's node with its own to tell the two uses apart.
constexpr char EVENT_MEMBER = 'S';   // "<field> <entry>"; for one's own field, a new mode
constexpr char EVENT_KICK = 'K';     // "<field>": that node removes its member
constexpr char EVENT_LEFT = 'D';     // "<field>"
constexpr char EVENT_NAMES = 'N';    // the member list again
constexpr char EVENT_CHANNEL = 'C';  // "<owner> <topic>"
constexpr char EVENT_PRIVATE = 'U';  // "<id> <line>"

// Takes the claim unless someone else holds it.
constexpr const char* CLAIM_SCRIPT = R"(
local v = redis.call('GET', KEYS[1])
if v and string.sub(v, 1, string.len(ARGV[1])) ~= ARGV[1] then return 0 end
redis.call('SET', KEYS[1], ARGV[1] .. ARGV[2], 'EX', ARGV[3])
return 1)";
// Gives the claim back if it is still the holder's.
constexpr const char* RELEASE_SCRIPT = R"(
local v = redis.call('GET', KEYS[1])
if v and string.sub(v, 1, string.len(ARGV[1])) == ARGV[1] then redis.call('DEL', KEYS[1]) end
return 1)";

// Freeing the context also closes its socket, so reset() on a Context is how a broken connection
// is dropped.
struct ContextFree {
    void operator()(redisContext* c) const noexcept { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextFree>;
struct ReplyFree {
    void operator()(redisReply* r) const noexcept { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// hiredis takes seconds and microseconds: 500 ms becomes {0, 500000} and 1500 ms becomes {1,
// 500000}.
timeval as_timeval(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

// Null stands for every failure, whether there was no memory, no connection or no timeout set;
// callers just try again later.
Context connect_to(const RedisAddress& address) {
    redisContext* c = redisConnectWithTimeout(address.host.c_str(), address.port, as_timeval(CALL_TIMEOUT));
    if (c == nullptr)
        return nullptr;
    // Owned before the error check, because hiredis hands back a context even when connecting
    // failed, with err set, and that one must be freed too.
    Context context(c);
    // The connect timeout covers the connecting only; this second one bounds the later reads and
    // writes on the socket.
    if (c->err || redisSetTimeout(c, as_timeval(CALL_TIMEOUT)) != REDIS_OK)
        return nullptr;
    return context;
}

// Puts a command in the context's output buffer. Nothing is sent until redisGetReply or
// redisBufferWrite runs, which is what makes pipelining possible, and each command appended owes
// one reply that has to be read.
void append(redisContext* c, const Args& args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    for (const std::string& a : args) {
        argv.push_back(a.data());
        // Explicit lengths let nicks, topics and lines hold spaces or zero bytes without any
        // quoting.
        lengths.push_back(a.size());
    }
    redisAppendCommandArgv(c, static_cast<int>(args.size()), argv.data(), lengths.data());
}

// Sends one command and blocks for its answer, so no earlier reply may be outstanding on the
// context. Null means that the connection failed; an error reported by Redis is a non-null reply,
// which is why callers check the type as well.
Reply call(redisContext* c, const Args& args) {
    append(c, args);
    void* reply = nullptr;
    if (redisGetReply(c, &reply) != REDIS_OK)
        return nullptr;
    return Reply(static_cast<redisReply*>(reply));
}

// A nil, an error or a missing reply becomes an empty string, which the parsers of claims and
// entries then reject as too short.
std::string reply_text(const redisReply* r) {
    if (r == nullptr || (r->type != REDIS_REPLY_STRING && r->type != REDIS_REPLY_STATUS))
        return {};
    return std::string(r->str, r->len);
}

// Draws 16 hex digits, 64 random bits, so a restarted process gets a new name and does not take
// its former entries for its own. The name holds no colon or space, on which the splitting of
// fields and claims relies.
std::string make_node_name() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string name;
    for (std::size_t i = 0; i < NODE_NAME_SIZE; ++i)
        name += "0123456789abcdef"[digit(random)];
    return name;
}

// Lower case makes "Ann" and "ann" compete for one key; the spelling is kept in the claim's value.
std::string nick_key(std::string_view nick) { return "snakko:nick:" + irc::ascii_lower(nick); }
std::string members_key(std::string_view key) { return "snakko:members:" + std::string(key); }
std::string channel_info_key(std::string_view key) { return "snakko:channel:" + std::string(key); }
std::string channel_topic(std::string_view key) { return "snakko:c:" + std::string(key); }
std::string node_topic(std::string_view node) { return "snakko:n:" + std::string(node); }
std::string node_key(std::string_view node) { return "snakko:node:" + std::string(node); }
// Tells channel topics from node topics on arrival, and its length is what is cut off to get the
// channel key back.
constexpr std::string_view CHANNEL_TOPIC_PREFIX = "snakko:c:";

// A channel member as the other nodes see it.
struct Entry {
    // The default is a visible member without a special mode. An absent account means not logged
    // in, which the text form keeps apart from an empty one.
    char mode = server::MODE_NONE;
    bool announced = true;
    std::string nick;
    std::optional<std::string> account;
};

// The text stored in the members hash and sent in EVENT_MEMBER. With mode 'x', announced, nick
// "ann" and account "bob" it is "x1ann bob"; without an account it ends after the nick.
std::string entry_text(const Entry& entry) {
    std::string text;
    text += entry.mode;
    text += entry.announced ? '1' : '0';
    text += entry.nick;
    if (entry.account) {
        text += ' ';
        text += *entry.account;
    }
    return text;
}

std::optional<Entry> parse_entry(std::string_view text) {
    // Mode, flag and at least one character of nick: anything shorter cannot be an entry.
    if (text.size() < 3)
        return std::nullopt;
    Entry entry{text[0], text[1] == '1', {}, {}};
    const std::string_view rest = text.substr(2);
    const std::size_t space = rest.find(' ');
    // Without a space, find gives npos and substr takes all of the rest, so "x1ann" yields the
    // nick "ann" and no account.
    entry.nick = std::string(rest.substr(0, space));
    if (space != std::string_view::npos)
        entry.account = std::string(rest.substr(space + 1));
    return entry;
}

// The members of one channel on the other nodes, by field.
struct Replica {
    // Keyed by field and not by nick, because the field stays the same when a member changes nick.
    std::map<std::string, Entry> members;
};

// The node a field ("<node>:<id>") belongs to.
std::string_view node_of(std::string_view field) { return field.substr(0, field.find(':')); }

// Three connections are in use: sync_ for calls that wait, and one local to each thread's loop.
// The listening one must be apart, since a subscribed Redis connection does not take ordinary
// commands.
class RedisNode final : public Node, public server::ClusterLink {
public:
    // Does no input or output; start() does that and can report a failure.
    RedisNode(RedisAddress address, std::shared_ptr<server::SharedState> shared, boost::asio::any_io_executor ex)
        : address_(std::move(address)), shared_(std::move(shared)), executor_(std::move(ex)), name_(make_node_name()) {}

    // Both threads run on this object's fields, so they must have ended before any field is
    // destroyed.
    ~RedisNode() override { stop(); }

    Result<> start() {
        // The first connection is made in the caller's thread, so that a wrong address is reported
        // at once and not retried in the background.
        sync_ = connect_to(address_);
        if (!sync_)
            return fail("Redis at " + address_.host + ":" + std::to_string(address_.port) + " does not answer");
        if (::pipe(wake_) != 0)
            return fail("Redis: no pipe for the listening thread");
        // Needs no lock, as no thread runs yet. It must come before the reader starts, whose first
        // act is to subscribe to everything in heard_.
        heard_.insert(node_topic(name_));
        writer_ = std::thread([this] { write_loop(); });
        reader_ = std::thread([this] { read_loop(); });
        return {};
    }

    server::ClusterLink& link() override { return *this; }
    const std::string& name() const override { return name_; }

    // ---- ClusterLink: called with the state lock held.

    Claim claim_nick(const server::ServerState& state, server::ConnectionId id, std::string_view nick) override {
        std::lock_guard guard(sync_lock_);
        // The check and the write are one script, so two nodes asking for a nick at the same
        // moment cannot both get it. Asking again for a nick that this connection holds succeeds
        // and renews it.
        Reply r = sync_call(claim_args(state, id, nick));
        // An error reply counts as unreachable too, so a nick is not reported as held elsewhere
        // unless the script itself said so.
        if (!r || r->type != REDIS_REPLY_INTEGER)
            return Claim::unreachable;
        return r->integer == 1 ? Claim::taken : Claim::held_elsewhere;
    }

    // An empty old nick means the first nick, an empty new one means that the nick is given up,
    // and both filled means a rename.
    void nick_changed(const server::ServerState& state, server::ConnectionId id, std::string_view old_nick,
                      std::string_view nick) override {
        // From "Ann" to "ann" the key stays the same. Releasing it first would let another node
        // take the nick between the two commands.
        const bool same_key = !old_nick.empty() && !nick.empty() && irc::ascii_iequals(old_nick, nick);
        if (!old_nick.empty() && !same_key)
            publish({"EVAL", RELEASE_SCRIPT, "1", nick_key(old_nick), holder(id)});
        if (nick.empty())
            return;
        // The claim is taken already; this keeps its nick and account flag
        // as they are now.
        publish(claim_args(state, id, nick));
        // Member entries carry the nick, so a rename must write the user's entry again in every
        // channel. With a first nick this is skipped.
        const auto user = state.users.find(id);
        if (user == state.users.end() || old_nick.empty())
            return;
        for (const std::string& key : user->second.channels)
            member_changed(state, key, id);
    }

    void open_channel(server::ServerState& state, const std::string& key) override {
        // Asks for the subscription before reading. The reading below answers at once, and
        // resync() repeats it when the subscription is confirmed, which covers events that fell
        // between the two.
        want_channel(key);
        std::lock_guard guard(sync_lock_);
        Reply members = sync_call({"HGETALL", members_key(key)});
        Reply info = sync_call({"HMGET", channel_info_key(key), "topic", "owner"});
        // After a failed call the replica is simply empty, and the local topic and owner stay as
        // they are.
        apply_members(key, members.get());
        apply_info(state, key, info.get());
    }

    // Quiet members count here, although list_remote_members leaves them out.
    std::size_t remote_members(const std::string& key) const override {
        const auto found = replicas_.find(key);
        return found == replicas_.end() ? 0 : found->second.members.size();
    }

    bool remote_operator(const std::string& key) const override {
        const auto found = replicas_.find(key);
        if (found == replicas_.end())
            return false;
        for (const auto& [field, member] : found->second.members)
            if (member.mode == server::MODE_OPERATOR)
                return true;
        return false;
    }

    void list_remote_members(const std::string& key,
                             const std::function<bool(char, std::string_view)>& add) const override {
        const auto found = replicas_.find(key);
        if (found == replicas_.end())
            return;
        // Goes in the order of the fields, skips quiet members and stops as soon as add returns
        // false.
        for (const auto& [field, member] : found->second.members)
            if (member.announced && !add(member.mode, member.nick))
                return;
    }

    std::optional<server::RemoteMember> find_remote_member(const std::string& key,
                                                           std::string_view nick) const override {
        const auto found = find_entry(key, nick);
        if (!found)
            return std::nullopt;
        // The values are copied out, so the result does not depend on the replica entry staying
        // there.
        return server::RemoteMember{found->second.nick, found->second.mode, found->second.account};
    }

    void set_remote_mode(const std::string& key, std::string_view nick, char mode) override {
        const auto found = find_entry(key, nick);
        if (!found)
            return;
        // Published for every node at once, before the line and the member
        // lists that show it; the member's node takes it as its own.
        Entry& entry = found->second;
        // The replica is changed here because this node skips its own events when they come back.
        // The member also becomes announced, so a quiet member shows up once someone gives it a
        // mode.
        entry.mode = mode;
        entry.announced = true;
        // The hash serves nodes that open the channel later, the event those that hear it now.
        publish({"HSET", members_key(key), found->first, entry_text(entry)});
        publish_event(channel_topic(key), EVENT_MEMBER, found->first + ' ' + entry_text(entry));
    }

    void kick_remote(const std::string& key, std::string_view nick) override {
        const auto found = find_entry(key, nick);
        if (!found)
            return;
        // A copy, because the erase below destroys the entry that found points into.
        const std::string field = found->first;
        replicas_[key].members.erase(field);
        // The member's hash field is not touched here; the event makes its own node remove the
        // member from its state.
        publish_event(channel_topic(key), EVENT_KICK, field);
    }

    // Derives everything from the state as it is now, so the change must be made before the call.
    // One method thus covers joining, a new mode, nick, account or announcement, and leaving: an
    // entry is written if the member is there and removed if not.
    void member_changed(const server::ServerState& state, const std::string& key, server::ConnectionId id) override {
        const std::string field = holder_field(id);
        const auto channel = state.channels.find(key);
        const server::Member* member = nullptr;
        if (channel != state.channels.end())
            if (const auto found = channel->second.members.find(id); found != channel->second.members.end())
                member = &found->second;
        const auto user = state.users.find(id);
        if (member && user != state.users.end()) {
            const std::string entry = entry_text(
                {member->mode, channel->second.announced.contains(id), user->second.nick, user->second.account});
            publish({"HSET", members_key(key), field, entry});
            publish_event(channel_topic(key), EVENT_MEMBER, field + ' ' + entry);
            return;
        }
        // A user who is gone from the state ends up here as well, even if the channel still lists
        // the id.
        publish({"HDEL", members_key(key), field});
        publish_event(channel_topic(key), EVENT_LEFT, field);
        // Without local members nobody needs the channel's events, so the replica and the
        // subscription go.
        if (channel == state.channels.end() || channel->second.members.empty())
            forget_channel(key);
    }

    void channel_changed(const server::ServerState& state, const std::string& key) override {
        const auto channel = state.channels.find(key);
        if (channel == state.channels.end())
            return;
        // The event is split at its first space, so the owner must be one non-empty word; "-"
        // fills the place when there is none. The topic comes last and may contain spaces.
        const std::string owner = channel->second.owner.value_or("-");
        publish({"HSET", channel_info_key(key), "topic", channel->second.topic, "owner", owner});
        publish_event(channel_topic(key), EVENT_CHANNEL, owner + ' ' + channel->second.topic);
    }

    // Carries no text after the kind; the receivers build the list from their own state and
    // replicas.
    void names_changed(const std::string& key) override { publish_event(channel_topic(key), EVENT_NAMES, {}); }

    void channel_line(const std::string& key, std::string_view line) override {
        publish_event(channel_topic(key), EVENT_LINE, line);
    }

    void peer_line(const server::ServerState& state, server::ConnectionId id, std::string_view line) override {
        const auto user = state.users.find(id);
        if (user == state.users.end())
            return;
        // One number for the whole call. If the user is in two channels, the same "7 <line>" goes
        // to both topics, and a recipient who is in both gets the line once.
        const std::string text = std::to_string(++peer_sequence_) + ' ' + std::string(line);
        for (const std::string& key : user->second.channels) {
            // at() relies on each key in the user's channel set naming a channel that exists.
            const server::Channel& channel = state.channels.at(key);
            // A quiet member has not been shown to the others in this channel, so they are not
            // told about it here.
            if (channel.announced.contains(id))
                publish_event(channel_topic(key), EVENT_PEER, text);
        }
    }

    bool private_line(std::string_view nick, std::string_view line) override {
        const auto claim = find_claim(nick);
        // A nick claimed by this node gives false as well, so false does not mean that nobody has
        // it. True says that the line was queued for the other node, not that it arrived.
        if (!claim || claim->node == name_)
            return false;
        publish_event(node_topic(claim->node), EVENT_PRIVATE, std::to_string(claim->id) + ' ' + std::string(line));
        return true;
    }

    std::optional<server::RemoteUser> find_remote_user(std::string_view nick) override {
        // Asks Redis and not the replicas, so it also finds users who share no channel with this
        // node.
        const auto claim = find_claim(nick);
        if (!claim || claim->node == name_)
            return std::nullopt;
        return server::RemoteUser{claim->nick, claim->registered};
    }

private:
    struct ClaimValue {
        std::string node;
        server::ConnectionId id = 0;
        bool registered = false;
        std::string nick;
    };

    // Connection ids are counted per node, so the node's name in front makes the field distinct
    // across the cluster, as in "<node>:42".
    std::string holder_field(server::ConnectionId id) const { return name_ + ':' + std::to_string(id); }

    // The replica's entry of that nick in the channel (state lock held).
    using Slot = std::map<std::string, Entry>::value_type;
    Slot* find_entry(const std::string& key, std::string_view nick) {
        // The cast takes back only the const that as_const added; the object itself is not const
        // in this overload.
        return const_cast<Slot*>(std::as_const(*this).find_entry(key, nick));
    }
    // Walks through the members, as the map is ordered by field and not by nick. The pointer is
    // good until that entry is erased or the whole replica is replaced, so callers use it before
    // letting go of the state lock.
    const Slot* find_entry(const std::string& key, std::string_view nick) const {
        const auto replica = replicas_.find(key);
        if (replica == replicas_.end())
            return nullptr;
        for (const Slot& member : replica->second.members)
            if (irc::ascii_iequals(member.second.nick, nick))
                return &member;
        return nullptr;
    }

    // The local connection of one of this node's fields.
    std::optional<server::ConnectionId> own_id(std::string_view field) const {
        // The length test asks for at least one character after the colon. Nothing is returned for
        // another node's field, which callers use to choose between local state and replica.
        if (node_of(field) != name_ || field.size() <= name_.size() + 1)
            return std::nullopt;
        server::ConnectionId id = 0;
        const std::string_view digits = field.substr(name_.size() + 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc())
            return std::nullopt;
        return id;
    }
    // The closing space matters because the scripts compare only the start of the value: without
    // it "<node>:1" would also match a claim held by "<node>:12".
    std::string holder(server::ConnectionId id) const { return holder_field(id) + ' '; }

    // The script joins the two text arguments, so connection 42 taking "Ann" while logged in
    // stores "<node>:42 r Ann".
    Args claim_args(const server::ServerState& state, server::ConnectionId id, std::string_view nick) const {
        const auto user = state.users.find(id);
        // A connection not yet among the users is written as a guest; nick_changed writes the
        // claim again with the flag of that time.
        const bool registered = user != state.users.end() && user->second.account.has_value();
        return {"EVAL", CLAIM_SCRIPT,           "1", nick_key(nick), holder(id),
                std::string(registered ? "r " : "g ") + std::string(nick), std::to_string(CLAIM_LIFE.count())};
    }

    std::optional<ClaimValue> find_claim(std::string_view nick) {
        // Saves a round trip to Redis for a name that is not a valid nick.
        if (!irc::is_valid_nick(nick))
            return std::nullopt;
        std::string value;
        {
            std::lock_guard guard(sync_lock_);
            Reply r = sync_call({"GET", nick_key(nick)});
            value = reply_text(r.get());
        }
        // "<node>:<id> <r|g> <nick>"
        const std::size_t colon = value.find(':');
        const std::size_t space = value.find(' ');
        // With the space at position s, the flag is at s+1, a second space at s+2 and the nick
        // starts at s+3, so at least s+4 characters are needed. An unclaimed nick gives an empty
        // value and ends here.
        if (colon == std::string::npos || space == std::string::npos || space < colon || value.size() < space + 4)
            return std::nullopt;
        ClaimValue claim;
        claim.node = value.substr(0, colon);
        // Reads the id between the colon and the space; a claim without a usable number is treated
        // as no claim.
        const auto parsed = std::from_chars(value.data() + colon + 1, value.data() + space, claim.id);
        if (parsed.ec != std::errc())
            return std::nullopt;
        claim.registered = value[space + 1] == 'r';
        claim.nick = value.substr(space + 3);
        return claim;
    }

    // The blocking connection for the calls that wait; sync_lock_ held. A
    // lost connection is tried again at most every RETRY_EVERY, so that a
    // dead Redis costs a handler one quick refusal, not a wait.
    Reply sync_call(const Args& args) {
        if (!sync_) {
            const auto now = Clock::now();
            if (now - sync_tried_ < RETRY_EVERY)
                return nullptr;
            // Noted before the attempt, so a failed one also counts against the limit.
            sync_tried_ = now;
            sync_ = connect_to(address_);
            if (!sync_)
                return nullptr;
        }
        Reply r = call(sync_.get(), args);
        // The connection is dropped after any failure. If it were kept after a timeout, the late
        // answer would be taken for that of the next command.
        if (!r)
            sync_.reset();
        return r;
    }

    // Returns without touching the network, so it can be called under the state lock. Commands are
    // sent in the order they were queued, which lets a release or a hash write come before the
    // event that follows it.
    void publish(Args args) {
        std::lock_guard guard(queue_lock_);
        queue_.push_back(std::move(args));
        queue_ready_.notify_one();
    }

    // Builds "<node><kind><rest>" in the layout that apply_event takes apart; assertion() writes
    // the same layout by hand.
    void publish_event(std::string topic, char kind, std::string_view rest) {
        std::string message;
        message.reserve(NODE_NAME_SIZE + 1 + rest.size());
        message += name_;
        message += kind;
        message += rest;
        publish({"PUBLISH", std::move(topic), std::move(message)});
    }

    // The channel's topic is heard from now on (state lock held).
    void want_channel(const std::string& key) {
        std::lock_guard guard(heard_lock_);
        // heard_ is what should be subscribed and changes_ what the reader has not yet sent. A
        // channel already in heard_ needs nothing, so repeated calls cause no second subscription.
        if (heard_.insert(channel_topic(key)).second) {
            changes_.emplace_back(true, channel_topic(key));
            wake_reader();
        }
    }

    void forget_channel(const std::string& key) {
        // Erased before the topic is given up, so queries show no remote members from here on.
        replicas_.erase(key);
        std::lock_guard guard(heard_lock_);
        if (heard_.erase(channel_topic(key)) != 0) {
            changes_.emplace_back(false, channel_topic(key));
            wake_reader();
        }
    }

    void wake_reader() {
        // The value does not matter: a byte in the pipe makes the reader's poll return, and the
        // reader then takes all pending changes together.
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    }

    // ---- Replicas and channels, state lock held.

    void apply_members(const std::string& key, const redisReply* r) {
        // Built anew and then swapped in whole, so members missing from the reply disappear from
        // the replica.
        Replica replica;
        if (r && r->type == REDIS_REPLY_ARRAY) {
            // HGETALL answers with fields and values in turn: four elements are two members, read
            // at i = 0 and i = 2.
            for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
                const std::string field = reply_text(r->element[i]);
                // This node's own members live in the server state; keeping them here too would
                // count and list them twice.
                if (node_of(field) == name_)
                    continue;
                if (auto member = parse_entry(reply_text(r->element[i + 1])))
                    replica.members.emplace(field, std::move(*member));
            }
        }
        replicas_[key] = std::move(replica);
    }

    void apply_info(server::ServerState& state, const std::string& key, const redisReply* r) {
        // HMGET answers with two elements, nil for a field that is not there. A missing owner
        // means that nobody has stored the channel's info yet, so the local topic and owner are
        // kept.
        if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 2 || r->element[1]->type != REDIS_REPLY_STRING)
            return;
        const auto channel = state.channels.find(key);
        if (channel == state.channels.end())
            return;
        channel->second.topic = reply_text(r->element[0]);
        const std::string owner = reply_text(r->element[1]);
        // "-" leaves the owner known here unchanged, as it does for EVENT_CHANNEL.
        if (owner != "-")
            channel->second.owner = owner;
    }

    void deliver(server::ServerState& state, const std::string& key, std::string_view line) {
        const auto channel = state.channels.find(key);
        if (channel == state.channels.end())
            return;
        for (const auto& [member, outbox] : channel->second.outboxes)
            outbox->offer(line);
    }

    // An operator elsewhere changed the mode of a member here.
    void apply_own_mode(server::ServerState& state, const std::string& key, server::ConnectionId id,
                        const Entry& entry) {
        const auto channel = state.channels.find(key);
        if (channel == state.channels.end())
            return;
        const auto member = channel->second.members.find(id);
        if (member == channel->second.members.end())
            return;
        // Announced after the change, so that what it publishes shows it.
        member->second.mode = entry.mode;
        if (entry.announced)
            server::announce_member(state, key, id);
    }

    // What another node published, with the state lock held.
    void apply_event(server::ServerState& state, std::string_view topic, std::string_view message) {
        // The shortest message is a name and a kind, 17 characters, as EVENT_NAMES sends it; at 16
        // or fewer there is no kind to read.
        if (message.size() <= NODE_NAME_SIZE)
            return;
        const std::string_view origin = message.substr(0, NODE_NAME_SIZE);
        // Redis delivers a message to its publisher as well if it listens to the topic, and this
        // node has already made its own change.
        if (origin == name_)
            return;
        const char kind = message[NODE_NAME_SIZE];
        const std::string_view rest = message.substr(NODE_NAME_SIZE + 1);
        // Handled before the prefix check, because private lines come on the node's topic, which
        // names no channel.
        if (kind == EVENT_PRIVATE) {
            const std::size_t space = rest.find(' ');
            server::ConnectionId id = 0;
            if (space == std::string_view::npos ||
                std::from_chars(rest.data(), rest.data() + space, id).ec != std::errc())
                return;
            server::send_to(state, id, rest.substr(space + 1));
            return;
        }
        if (!topic.starts_with(CHANNEL_TOPIC_PREFIX))
            return;
        const std::string key(topic.substr(CHANNEL_TOPIC_PREFIX.size()));
        switch (kind) {
        case EVENT_LINE:
            deliver(state, key, rest);
            break;
        case EVENT_PEER: {
            const std::size_t space = rest.find(' ');
            if (space == std::string_view::npos)
                return;
            // Kept per sending node, as each numbers its lines on its own and two nodes may use
            // the same number.
            PeerDelivery& last = peer_deliveries_[std::string(origin)];
            const std::string sequence(rest.substr(0, space));
            // Only the latest number is remembered. That is enough because a node publishes all
            // copies of one line under its state lock, so no other number of its own comes between
            // them.
            if (last.sequence != sequence) {
                last.sequence = sequence;
                last.given.clear();
            }
            const auto channel = state.channels.find(key);
            if (channel == state.channels.end())
                return;
            for (const auto& [member, outbox] : channel->second.outboxes)
                if (last.given.insert(member).second)
                    outbox->offer(rest.substr(space + 1));
            break;
        }
        case EVENT_MEMBER: {
            const std::size_t space = rest.find(' ');
            if (space == std::string_view::npos)
                return;
            auto entry = parse_entry(rest.substr(space + 1));
            if (!entry)
                return;
            const std::string_view field = rest.substr(0, space);
            // For a member of this node the event asks for a new mode, and the state is changed;
            // for others it updates the replica. A field with this node's name but no usable id
            // matches neither and is ignored.
            if (const auto id = own_id(field))
                apply_own_mode(state, key, *id, *entry);
            else if (node_of(field) != name_)
                replicas_[key].members[std::string(field)] = std::move(*entry);
            break;
        }
        case EVENT_KICK:
            // The member's own node takes it out of the state; the others just drop it from the
            // replica, if they have one.
            if (const auto id = own_id(rest))
                server::remove_member(state, *id, key);
            else if (const auto replica = replicas_.find(key); replica != replicas_.end())
                replica->second.members.erase(std::string(rest));
            break;
        case EVENT_LEFT:
            if (const auto replica = replicas_.find(key); replica != replicas_.end())
                replica->second.members.erase(std::string(rest));
            break;
        case EVENT_NAMES:
            if (const auto channel = state.channels.find(key); channel != state.channels.end())
                for (const auto& [member, entry] : channel->second.members)
                    server::send_names(state, key, true, member);
            break;
        case EVENT_CHANNEL: {
            const auto channel = state.channels.find(key);
            const std::size_t space = rest.find(' ');
            // Split at the first space, so the topic keeps its own spaces, and an empty topic
            // clears the one set here.
            if (channel == state.channels.end() || space == std::string_view::npos)
                return;
            const std::string_view owner = rest.substr(0, space);
            if (owner != "-")
                channel->second.owner = std::string(owner);
            channel->second.topic = rest.substr(space + 1);
            break;
        }
        default:
            break;
        }
    }

    // ---- Reachability, logged once each way.

    void note_reachable(bool up) {
        // exchange returns the former value, so when both threads notice the same change only one
        // of them logs it. The flag starts as true, so the first connection is not reported.
        if (reachable_.exchange(up) == up)
            return;
        if (up)
            report_line("Cluster: Redis connected again; this node's users, members and channels are asserted again");
        else
            report_line("Cluster: Redis lost; nicks cannot be taken and lines to other nodes are dropped until it "
                        "answers");
    }

    // ---- The publishing thread.

    // Everything this node holds, as Redis must hold it: after a reconnect
    // (Redis may have restarted empty) and at start.
    std::vector<Args> assertion() {
        std::vector<Args> out;
        // The lock is held while the commands are built, giving one consistent picture, and let go
        // before anything is sent.
        server::LockedState locked(*shared_, executor_);
        const server::ServerState& state = shared_->state;
        out.push_back({"SET", node_key(name_), "1", "EX", std::to_string(CLAIM_LIFE.count())});
        for (const auto& [id, user] : state.users)
            if (!user.nick.empty())
                out.push_back(claim_args(state, id, user.nick));
        for (const auto& [key, channel] : state.channels) {
            if (channel.members.empty())
                continue;
            const std::string owner = channel.owner.value_or("-");
            // HSETNX writes only a field that is absent: it fills an emptied Redis but does not
            // overwrite a topic or owner that another node set while this one was cut off.
            out.push_back({"HSETNX", channel_info_key(key), "topic", channel.topic});
            out.push_back({"HSETNX", channel_info_key(key), "owner", owner});
            for (const auto& [id, member] : channel.members) {
                const server::User& user = state.users.at(id);
                const std::string entry =
                    entry_text({member.mode, channel.announced.contains(id), user.nick, user.account});
                // Overwrites without a check, as this node's state decides about its own members.
                out.push_back({"HSET", members_key(key), holder_field(id), entry});
                std::string message = name_;
                message += EVENT_MEMBER;
                message += holder_field(id) + ' ' + entry;
                // Nodes that are already listening learn of the members from the event, since they
                // do not read the hash again by themselves.
                out.push_back({"PUBLISH", channel_topic(key), std::move(message)});
            }
        }
        return out;
    }

    std::vector<Args> renewal() {
        std::vector<Args> out;
        server::LockedState locked(*shared_, executor_);
        const std::string life = std::to_string(CLAIM_LIFE.count());
        // SET creates the node's key again if it had expired, while the EXPIRE below only extends
        // a nick claim that still exists.
        out.push_back({"SET", node_key(name_), "1", "EX", life});
        for (const auto& [id, user] : shared_->state.users)
            if (!user.nick.empty())
                out.push_back({"EXPIRE", nick_key(user.nick), life});
        return out;
    }

    // Sends every command, pipelined; false when the connection failed.
    static bool send_all(redisContext* c, const std::vector<Args>& batch) {
        // All commands are buffered first and go out with the first read, so a batch costs about
        // one round trip and not one per command.
        for (const Args& args : batch)
            append(c, args);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            void* reply = nullptr;
            // Exactly one reply is read per command, or the leftovers would be taken for answers
            // to the next batch. After a failure some may be outstanding, so the caller has to
            // drop the connection.
            if (redisGetReply(c, &reply) != REDIS_OK)
                return false;
            // An error reply is freed like any other: a refused command does not count as a failed
            // connection.
            freeReplyObject(reply);
        }
        return true;
    }

    void write_loop() {
        Context context;
        auto next_renewal = Clock::now();
        for (;;) {
            std::vector<Args> batch;
            bool stopping = false;
            {
                std::unique_lock guard(queue_lock_);
                // Wakes for new commands, a stop or a requested assertion, and at the latest when
                // the next renewal is due.
                queue_ready_.wait_until(guard, next_renewal, [&] { return stopping_ || !queue_.empty() || reassert_; });
                // Taking the whole queue at once keeps the lock short; the sending below happens
                // without it, so callers of publish do not wait for the network.
                batch.swap(queue_);
                stopping = stopping_;
                if (reassert_) {
                    reassert_ = false;
                    // Dropping the connection leads to the branch below, the only place where the
                    // state is asserted.
                    context.reset();
                }
            }
            if (!context) {
                context = connect_to(address_);
                if (!context) {
                    note_reachable(false);
                    // What could not be sent is lost; the assertion after the
                    // reconnect makes Redis right again.
                    if (stopping)
                        return;
                    std::unique_lock guard(queue_lock_);
                    // Emptied at each failed attempt, so the queue does not grow for as long as
                    // Redis is away. The wait ends early only for a stop, not for new commands.
                    queue_.clear();
                    queue_ready_.wait_for(guard, RETRY_EVERY, [&] { return stopping_.load(); });
                    continue;
                }
                // Replaces the commands just taken from the queue; the assertion is drawn from the
                // state as it is now.
                batch = assertion();
                next_renewal = Clock::now() + RENEW_EVERY;
            }
            bool renewed = false;
            // Checked on every pass, so a steady flow of commands cannot put off the renewal. Just
            // after an assertion it is not due for another 5 s.
            if (Clock::now() >= next_renewal) {
                for (Args& args : renewal())
                    batch.push_back(std::move(args));
                next_renewal = Clock::now() + RENEW_EVERY;
                renewed = true;
            }
            if (stopping)
                batch.push_back({"DEL", node_key(name_)});
            if (!batch.empty()) {
                // The sweep runs only in a pass that renewed and whose batch went through, so
                // about every 5 s.
                if (send_all(context.get(), batch) && (!renewed || sweep(context.get()))) {
                    note_reachable(true);
                } else {
                    // The next pass finds no connection, opens a new one and asserts the state
                    // again.
                    context.reset();
                    note_reachable(false);
                }
            }
            if (stopping)
                return;
        }
    }

    // Whether a user of this node or of a live one has the nick (state lock
    // held).
    bool nick_in_use(const server::ServerState& state, std::string_view nick,
                     const std::set<std::string>& dead) const {
        if (server::find_user_by_nick(state, nick))
            return true;
        // Entries of the dead nodes are passed over, because the member being removed is still
        // among them and would match its own nick.
        for (const auto& [key, replica] : replicas_)
            for (const auto& [field, member] : replica.members)
                if (!dead.contains(std::string(node_of(field))) && irc::ascii_iequals(member.nick, nick))
                    return true;
        return false;
    }

    // A node that died stops renewing its key. Its members are taken out of
    // every channel once the key has been missing at two renewals in a row
    // (after a restart of Redis a live node may not have asserted itself
    // yet at the first), and this node's users see them quit. False when
    // the connection failed.
    bool sweep(redisContext* c) {
        std::vector<std::string> nodes;
        {
            // Collects the names and lets go of the lock, so that the questions to Redis do not
            // hold up the server.
            server::LockedState locked(*shared_, executor_);
            std::set<std::string> seen;
            for (const auto& [key, replica] : replicas_)
                for (const auto& [field, member] : replica.members)
                    seen.insert(std::string(node_of(field)));
            nodes.assign(seen.begin(), seen.end());
        }
        std::vector<Args> checks;
        for (const std::string& node : nodes)
            checks.push_back({"EXISTS", node_key(node)});
        for (const Args& args : checks)
            append(c, args);
        std::set<std::string> missing;
        for (const std::string& node : nodes) {
            void* reply = nullptr;
            if (redisGetReply(c, &reply) != REDIS_OK)
                return false;
            Reply owned(static_cast<redisReply*>(reply));
            // EXISTS answers 0 for a missing key. Any other answer, an error included, leaves the
            // node counted as alive.
            if (owned->type == REDIS_REPLY_INTEGER && owned->integer == 0)
                missing.insert(node);
        }
        std::set<std::string> dead;
        for (const std::string& node : missing)
            if (missing_before_.contains(node))
                dead.insert(node);
        // Replaces the old set, so a node that shows up again starts from nothing.
        missing_before_ = std::move(missing);
        if (dead.empty())
            return true;

        std::vector<Args> removals;
        {
            // Taken again after the questions. The replicas may have changed meanwhile, so the
            // members are looked up afresh by node.
            server::LockedState locked(*shared_, executor_);
            server::ServerState& state = shared_->state;
            for (auto& [key, replica] : replicas_) {
                const auto channel = state.channels.find(key);
                for (auto member = replica.members.begin(); member != replica.members.end();) {
                    if (!dead.contains(std::string(node_of(member->first)))) {
                        ++member;
                        continue;
                    }
                    // Only collected here and sent once the lock is free. Other live nodes may
                    // remove the same fields; deleting one that is gone changes nothing.
                    removals.push_back({"HDEL", members_key(key), member->first});
                    // Its nick may have been taken again meanwhile (the
                    // claim expired first): then nobody is told it quit.
                    if (member->second.announced && channel != state.channels.end() &&
                        !nick_in_use(state, member->second.nick, dead)) {
                        // Kept per member field across the channels, so a recipient who shared two
                        // channels with the member sees one quit.
                        PeerDelivery& given = swept_[member->first];
                        const std::string line = (":" + member->second.nick + "!user@local") + " QUIT :Offline";
                        for (const auto& [id, outbox] : channel->second.outboxes)
                            if (given.given.insert(id).second)
                                outbox->offer(line);
                    }
                    // erase returns the next entry, so the loop must not advance the iterator
                    // itself.
                    member = replica.members.erase(member);
                }
            }
            swept_.clear();
        }
        for (const std::string& node : dead)
            report_line("Cluster: node " + node + " stopped renewing its claims; its users are gone");
        return send_all(c, removals);
    }

    // ---- The listening thread.

    // Subscribes to every heard topic, or applies the changes since.
    bool send_subscriptions(redisContext* c, bool all) {
        std::vector<std::pair<bool, std::string>> changes;
        {
            // The list is copied under the lock and sent without it, so a slow socket does not
            // block a caller who opens a channel.
            std::lock_guard guard(heard_lock_);
            if (all) {
                // A new connection has no subscriptions, so all of heard_ is sent. Pending changes
                // are already reflected in heard_ and would only repeat it.
                changes_.clear();
                for (const std::string& topic : heard_)
                    changes.emplace_back(true, topic);
            } else {
                changes.swap(changes_);
            }
        }
        for (const auto& [subscribe, topic] : changes)
            append(c, {subscribe ? "SUBSCRIBE" : "UNSUBSCRIBE", topic});
        int done = 0;
        // One write may send part of the buffer; done is set once it is empty. The confirmations
        // are not read here but arrive in read_loop like any message.
        while (!done)
            if (redisBufferWrite(c, &done) != REDIS_OK)
                return false;
        return true;
    }

    // A channel heard from now on: its members are read again, for the
    // events published between the first reading and the subscription.
    void resync(const std::string& key) {
        Reply members;
        {
            // This lock ends with the block, because the state lock is taken below and must not be
            // asked for while sync_lock_ is held.
            std::lock_guard guard(sync_lock_);
            members = sync_call({"HGETALL", members_key(key)});
        }
        // A failed reading keeps the replica there is, which is better than emptying it.
        if (!members)
            return;
        server::LockedState locked(*shared_, executor_);
        std::lock_guard guard(heard_lock_);
        // The channel may have been forgotten while Redis was asked; without this test its replica
        // would come back with nobody to keep it up to date.
        if (heard_.contains(channel_topic(key)))
            apply_members(key, members.get());
    }

    void handle_reply(const redisReply* r) {
        // Both kinds of interest have three elements: "subscribe", topic and a count, or
        // "message", topic and the text.
        if (r->type != REDIS_REPLY_ARRAY || r->elements != 3)
            return;
        const std::string kind = reply_text(r->element[0]);
        const std::string topic = reply_text(r->element[1]);
        // From this confirmation on no event is missed, so this is the moment to read the members
        // again. After a reconnect it happens for every channel heard.
        if (kind == "subscribe" && topic.starts_with(CHANNEL_TOPIC_PREFIX)) {
            resync(topic.substr(CHANNEL_TOPIC_PREFIX.size()));
            return;
        }
        if (kind != "message")
            return;
        // Locked for one message at a time, so a burst of events leaves room for the server's own
        // work.
        server::LockedState locked(*shared_, executor_);
        apply_event(shared_->state, topic, std::string_view(r->element[2]->str, r->element[2]->len));
    }

    void read_loop() {
        Context context;
        // At the first connection the publishing thread asserts the state by itself, so only later
        // ones ask for it.
        bool first = true;
        while (!stopping_.load()) {
            if (!context) {
                context = connect_to(address_);
                if (!context || !send_subscriptions(context.get(), true)) {
                    context.reset();
                    wait_for_wake(RETRY_EVERY);
                    continue;
                }
                if (!first) {
                    // Redis may have restarted empty: the publishing thread
                    // asserts this node's state again.
                    std::lock_guard guard(queue_lock_);
                    reassert_ = true;
                    queue_ready_.notify_one();
                }
                first = false;
            }
            // Waits on Redis and the pipe together. The limit of 1000 ms means that stopping_ is
            // looked at about once a second even if nothing arrives.
            pollfd fds[2] = {{context->fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                // Takes up to 64 wake-ups in one read, as a single pass sends all pending changes;
                // any bytes left over just cause another pass.
                char bytes[64];
                [[maybe_unused]] const auto n = ::read(wake_[0], bytes, sizeof bytes);
                if (!send_subscriptions(context.get(), false)) {
                    context.reset();
                    note_reachable(false);
                    continue;
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                // Called only after poll reported something, so an idle subscription does not run
                // into the 500 ms read timeout.
                if (redisBufferRead(context.get()) != REDIS_OK) {
                    context.reset();
                    note_reachable(false);
                    continue;
                }
                // One read may bring several replies or only part of one. Whole ones are handled
                // until the parser returns null, and a partial one stays in the buffer for the
                // next read.
                for (;;) {
                    void* reply = nullptr;
                    if (redisGetReplyFromReader(context.get(), &reply) != REDIS_OK) {
                        // Leaves only the inner loop; the outer one finds no connection and makes
                        // a new one.
                        context.reset();
                        break;
                    }
                    if (reply == nullptr)
                        break;
                    Reply owned(static_cast<redisReply*>(reply));
                    handle_reply(owned.get());
                }
            }
        }
    }

    void wait_for_wake(std::chrono::milliseconds ms) {
        pollfd fd{wake_[0], POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(ms.count()));
    }

    void stop() {
        {
            std::lock_guard guard(queue_lock_);
            // Set under the lock, so the publishing thread cannot check the flag, miss the
            // notification and then go to sleep.
            stopping_ = true;
            queue_ready_.notify_one();
        }
        if (wake_[1] >= 0)
            wake_reader();
        if (writer_.joinable())
            writer_.join();
        if (reader_.joinable())
            reader_.join();
        // Closed only after both threads have ended, since the reader polls the pipe until then.
        for (int& fd : wake_)
            if (fd >= 0)
                ::close(fd);
    }

    // The connections that have already been given one line. Sweeping uses only the set and leaves
    // the sequence empty.
    struct PeerDelivery {
        std::string sequence;
        std::unordered_set<server::ConnectionId> given;
    };

    const RedisAddress address_;
    std::shared_ptr<server::SharedState> shared_;
    boost::asio::any_io_executor executor_;
    const std::string name_;

    // Guarded by the state lock.
    std::unordered_map<std::string, Replica> replicas_;
    std::unordered_map<std::string, PeerDelivery> peer_deliveries_;
    std::uint64_t peer_sequence_ = 0;
    std::unordered_map<std::string, PeerDelivery> swept_;  // while a sweep runs: who saw a member quit

    // Used in sweep() alone, which runs on that one thread, so no lock guards it.
    std::set<std::string> missing_before_;  // the publishing thread's

    std::mutex sync_lock_;  // taken after the state lock, never before it
    // Null after a lost connection, until sync_call makes a new one.
    Context sync_;
    Clock::time_point sync_tried_{};

    std::mutex queue_lock_;
    std::condition_variable queue_ready_;
    std::vector<Args> queue_;
    bool reassert_ = false;
    // Atomic because the listening thread reads it without queue_lock_.
    std::atomic<bool> stopping_{false};

    std::mutex heard_lock_;
    std::set<std::string> heard_;                         // topics the node hears
    std::vector<std::pair<bool, std::string>> changes_;  // (subscribe?, topic) not yet sent

    std::atomic<bool> reachable_{true};
    // Read end and write end; -1 tells stop() that start() did not get as far as opening them.
    int wake_[2] = {-1, -1};
    std::thread writer_;
    std::thread reader_;
};

}  // namespace

Result<RedisAddress> parse_redis_url(std::string_view url) {
    constexpr std::string_view SCHEME = "redis://";
    if (!url.starts_with(SCHEME))
        return fail("\"" + std::string(url) + "\" is not a redis://HOST:PORT address");
    std::string_view rest = url.substr(SCHEME.size());
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    RedisAddress address;
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        int port = 0;
        const auto parsed = std::from_chars(rest.data() + colon + 1, rest.data() + rest.size(), port);
        // The number must reach the end of the text, so "6380x" is refused, as are an empty port,
        // 0 and 65536.
        if (parsed.ec != std::errc() || parsed.ptr != rest.data() + rest.size() || port < 1 || port > 65535)
            return fail("\"" + std::string(url) + "\" has no valid port");
        address.port = port;
        rest = rest.substr(0, colon);
    }
    // A user name, a database path or a query is refused and not silently ignored, as nothing here
    // would act on it.
    if (rest.empty() || rest.find_first_of("/@?") != std::string_view::npos)
        return fail("\"" + std::string(url) + "\" is not a redis://HOST:PORT address");
    address.host = std::string(rest);
    return address;
}

Result<std::unique_ptr<Node>> start_node(const RedisAddress& address, std::shared_ptr<server::SharedState> shared,
                                         boost::asio::any_io_executor executor) {
    auto node = std::make_unique<RedisNode>(address, std::move(shared), std::move(executor));
    // On failure the node is destroyed on return, and the caller gets only the error.
    if (auto started = node->start(); !started)
        return started.error();
    return std::unique_ptr<Node>(std::move(node));
}

}  // namespace snakko::cluster
