#include "tests/e2e/peers.h"

namespace e2e {

std::string_view Name(PeerKind kind) {
  switch (kind) {
    case PeerKind::kDevnode:
      return "Devnode";
    case PeerKind::kGo:
      return "Go";
    case PeerKind::kPython:
      return "Python";
  }
  return "";
}

std::unique_ptr<DevNode> StartPeer(PeerKind kind, int host, const std::vector<std::string>& flags) {
  if (kind == PeerKind::kDevnode) return std::make_unique<DevNode>(host, flags);
  const std::string listen = Loopback(host) + ":8802";
  std::vector<std::string> argv;
  if (kind == PeerKind::kGo) {
    argv = {CHAINPERF_GO_PEER_PATH, listen};
  } else {
    argv = {"/usr/bin/python3", CHAINPERF_PY_PEER_PATH, listen};
  }
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.push_back("--log-requests");
  return std::make_unique<DevNode>(argv, Loopback(host));
}

}  // namespace e2e
