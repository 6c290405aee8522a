// The transaction root of the development node's blocks (Block.txHash).
//
// A binary Merkle tree of SHA-256 over the transactions' 32-byte hashes in block order: each
// level hashes adjacent pairs, parent = SHA-256(left || right), and the last node of a level
// with an odd count moves up unchanged (it is not paired with itself, so no two different
// lists share a root by repeating their last hash). One hash is its own root; no hashes give
// an empty root. Pure and thread-safe.
#ifndef CHAINPERF_DEVNODE_MERKLE_H_
#define CHAINPERF_DEVNODE_MERKLE_H_

#include <span>
#include <string>

namespace devnode {

std::string MerkleRoot(std::span<const std::string> leaves);

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_MERKLE_H_
