#pragma once
// One shared server as a node of a cluster on Redis (`--cluster
// redis://HOST:PORT`). Redis holds what every node must see at once: the
// online nicks (one claim per nick, taken atomically, expiring unless its
// node renews it), every channel's members with their modes, its topic and
// owner; and it carries the lines between the nodes: a line to a channel is
// published once on the channel's topic, and every node that has members
// there delivers it to them. A node hears only the channels its users are in
// and its own topic, which carries private lines to its users.
//
// The node keeps its own users in the server's state as a server that runs
// alone does; of the other nodes it keeps each heard channel's members, for
// member lists and operator rules. What one node publishes reaches the
// others in the order it was published, so lines keep their order per sender
// and channel.
//
// Redis lost: lines to other nodes are dropped and nicks cannot be taken
// until it answers again; then every node asserts its users, members and
// channels again and hears its channels again.

#include "base/result.hpp"
#include "server/cluster_link.hpp"
#include "server/connection.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace snakko::cluster {

struct RedisAddress {
    std::string host;
    int port = 6379;
};

// redis://HOST[:PORT]
Result<RedisAddress> parse_redis_url(std::string_view url);

class Node {
public:
    virtual ~Node() = default;
    // The link the server's state calls; valid while the node lives.
    virtual server::ClusterLink& link() = 0;
    // This node's name in Redis, made at start.
    virtual const std::string& name() const = 0;
};

// Connects to Redis and starts the node's threads: one publishes, one hears
// the node's topics. Lines heard are delivered under the state lock, their
// writes on `executor`. Fails when Redis does not answer at start.
Result<std::unique_ptr<Node>> start_node(const RedisAddress& address, std::shared_ptr<server::SharedState> shared,
                                         boost::asio::any_io_executor executor);

}  // namespace snakko::cluster
