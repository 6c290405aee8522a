#include "devnode/merkle.h"

#include <vector>

#include "common/sha256.h"

namespace devnode {

std::string MerkleRoot(std::span<const std::string> leaves) {
  if (leaves.empty()) return {};
  std::vector<std::string> level(leaves.begin(), leaves.end());
  std::string pair;
  while (level.size() > 1) {
    size_t out = 0;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      pair.assign(level[i]);
      pair.append(level[i + 1]);
      level[out++] = common::Sha256(pair);
    }
    if (level.size() % 2 == 1) level[out++] = std::move(level.back());
    level.resize(out);
  }
  return std::move(level.front());
}

}  // namespace devnode
