#pragma once
// What the state of one node tells the other nodes of a cluster, and asks
// them. A server that runs alone has none (ServerState::cluster is null) and
// calls nothing here; the cluster unit implements it on Redis.
//
// Every call is made with the state lock held and names local connections
// only. The ones that return a result wait for the cluster (a nick claim, a
// lookup of a user elsewhere, a channel's members when the first local user
// joins it); the others queue what they publish and return at once, and what
// one node publishes reaches the others in the order it was published.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace snakko::server {

struct ServerState;
using ConnectionId = std::uint64_t;

// A user on another node, as WHOIS shows it.
struct RemoteUser {
    std::string nick;
    bool registered = false;
};

// A channel member on another node.
struct RemoteMember {
    std::string nick;
    char mode = ' ';
    std::optional<std::string> account;  // lower case; absent for a guest
};

class ClusterLink {
public:
    enum class Claim { taken, held_elsewhere, unreachable };
    // Takes `nick` for the connection across the cluster, unless a user of
    // another node holds it or the cluster cannot be asked now. The
    // connection's own claim may be taken again (a change of letter case).
    virtual Claim claim_nick(const ServerState& state, ConnectionId id, std::string_view nick) = 0;
    // After the nick index changed: the old nick (if any) is given back, the
    // new one (empty when the user leaves) is kept claimed while the user
    // stays, and its channels' entries show it.
    virtual void nick_changed(const ServerState& state, ConnectionId id, std::string_view old_nick,
                              std::string_view nick) = 0;

    // Before the first local member joins the channel of `key`: its members
    // elsewhere, its topic and owner are fetched, and the node starts hearing
    // the channel.
    virtual void open_channel(ServerState& state, const std::string& key) = 0;
    // Members of the channel on other nodes, and whether one is an operator.
    virtual std::size_t remote_members(const std::string& key) const = 0;
    virtual bool remote_operator(const std::string& key) const = 0;
    // Calls `add` for every announced member elsewhere, with its mode, until
    // it returns false.
    virtual void list_remote_members(const std::string& key,
                                     const std::function<bool(char mode, std::string_view nick)>& add) const = 0;

    // The member of that nick (any letter case) on another node.
    virtual std::optional<RemoteMember> find_remote_member(const std::string& key, std::string_view nick) const = 0;
    // An operator here changes the mode of a member elsewhere, or kicks it
    // (the KICK line has gone to the channel already); its node applies it.
    virtual void set_remote_mode(const std::string& key, std::string_view nick, char mode) = 0;
    virtual void kick_remote(const std::string& key, std::string_view nick) = 0;

    // The member's entry (mode, whether announced, nick) after it changed, or
    // its removal when it is no longer a member.
    virtual void member_changed(const ServerState& state, const std::string& key, ConnectionId id) = 0;
    // The channel's topic or owner changed.
    virtual void channel_changed(const ServerState& state, const std::string& key) = 0;
    // Every node sends the channel's member list to its members again.
    virtual void names_changed(const std::string& key) = 0;

    // A line for every member of the channel on the other nodes.
    virtual void channel_line(const std::string& key, std::string_view line) = 0;
    // A line for everybody who shares a channel where the user is announced,
    // each recipient once (NICK, QUIT).
    virtual void peer_line(const ServerState& state, ConnectionId id, std::string_view line) = 0;
    // A line for the user of `nick` on another node; false when no node's
    // user holds the nick.
    virtual bool private_line(std::string_view nick, std::string_view line) = 0;
    virtual std::optional<RemoteUser> find_remote_user(std::string_view nick) = 0;

protected:
    ~ClusterLink() = default;
};

}  // namespace snakko::server
