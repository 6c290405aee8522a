// Where the node is and how a channel to it is made: the one place that knows the node's port,
// how an address becomes a dial target, which connection a channel rides on, and the channel
// arguments every caller shares. Every channel of src/ (the development node aside) is made here.
//
// Thread-safe: pure functions (gRPC's channel creation is thread-safe).
#ifndef CHAINPERF_CLIENT_NODE_H_
#define CHAINPERF_CLIENT_NODE_H_

#include <grpcpp/grpcpp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// The node's port, appended to the address as plain text.
inline constexpr std::string_view kNodePort = ":8802";

// The largest reply accepted: gRPC's default receive limit, 4 MiB.
inline constexpr int kMaxReceiveBytes = 4 * 1024 * 1024;

// The text dialled for the address `ip`: `ip` with kNodePort appended, as plain text (an
// address that already names a port gets a second one), except that a bare IPv6 literal
// ("::1", also with a zone: "fe80::1%eth0") is first put in brackets ("[::1]:8802"), since its
// own colons would otherwise be read as the port's.
std::string DialTarget(std::string_view ip);

// The nodes of a comma-separated list of addresses ("127.0.0.1,127.0.0.2", "::1,127.0.0.1"),
// each as written, in order; a list without a comma is its one address. An empty entry or an
// address listed twice is an error that names it (each address is dialled with DialTarget).
struct NodeListResult {
  std::vector<std::string> nodes;
  std::string error;  // empty when the list is usable
};
NodeListResult SplitNodeList(std::string_view list);

// Which of the process's connections to the node a channel rides on. gRPC shares one connection
// among channels of equal arguments: channels made for distinct Connections get a connection
// each, channels made for the same one (or for Shared) share it. Per node: channels to two
// nodes never share, whatever their Connection.
class Connection {
 public:
  // The connection every channel without a role of its own shares (the five commands' `conn`).
  static constexpr Connection Shared() { return Connection(Role::kShared, 0); }
  // Sender connection `i` (0 to the run's connections less one) of bench's load.
  static constexpr Connection Sender(int i) { return Connection(Role::kSender, i); }
  // The commit watcher's reads of the chain, apart from the load they measure: watcher `i`
  // (one per node watched).
  static constexpr Connection Watcher(int i = 0) { return Connection(Role::kWatcher, i); }
  // The capacity search's reads of the node's mempool between trials.
  static constexpr Connection MempoolReader() { return Connection(Role::kMempoolReader, 0); }

  // What sets the connection apart in the channel's arguments: "sender 3", "watcher 0", ...;
  // empty for Shared.
  std::string Key() const;

  friend bool operator==(const Connection&, const Connection&) = default;

 private:
  enum class Role { kShared, kSender, kWatcher, kMempoolReader };
  constexpr Connection(Role role, int index) : role_(role), index_(index) {}
  Role role_;
  int index_;
};

// A plaintext channel to `target` (from DialTarget) on `connection`, accepting replies up to
// kMaxReceiveBytes, that connects in the background at its first call; never null (a bad
// target fails its calls).
std::shared_ptr<grpc::Channel> NewChannel(const std::string& target,
                                          Connection connection = Connection::Shared());

// A channel to `target` on gRPC's minimal filter stack, for many small calls at the least CPU
// and memory per call (transferperf's): no deadline timers, no compression of what is sent, no
// receive-size check and no retry layer. Its calls must set no deadline and send nothing
// compressed, and their caller checks each reply against kMaxReceiveBytes (ReceiveLimitStatus).
// A call the node refuses before reading it (a stream refused, a connection going away) fails
// as Unavailable instead of being sent again. Replies may come compressed. It shares no
// connection with NewChannel's channels and connects at its first call.
std::shared_ptr<grpc::Channel> NewMinimalStackChannel(const std::string& target);

// OK for a reply of `reply_bytes` bytes that is within kMaxReceiveBytes; otherwise the status
// gRPC's receive-size check gives such a reply: ResourceExhausted, "Received message larger
// than max (<bytes> vs. <limit>)".
grpc::Status ReceiveLimitStatus(size_t reply_bytes);

}  // namespace client

#endif  // CHAINPERF_CLIENT_NODE_H_
