// Wallet: the development node's own secp256k1 key, which builds and signs the coins
// transfers that SendToAddress asks for. Balances are not kept: the wallet can always pay,
// whatever `from` names.
//
// The key is read from a file (hex, an optional 0x and surrounding white space allowed) or
// made at random; it is never printed, logged or written anywhere.
//
// Thread-safe after construction: keys are immutable, the nonce counter is atomic.
#ifndef CHAINPERF_DEVNODE_WALLET_H_
#define CHAINPERF_DEVNODE_WALLET_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "common/crypto/crypto.h"
#include "common/error.h"
#include "transaction.pb.h"
#include "wallet.pb.h"

namespace devnode {

class Wallet {
 public:
  // A wallet with a new random key.
  static common::Result<std::unique_ptr<Wallet>> Generate();
  // A wallet with the key in the file at `path`. The error names the path, never the content.
  static common::Result<std::unique_ptr<Wallet>> FromFile(const std::string& path);

  // A signed (type 1) "coins" transfer of req.amount to req.to with req.note, paying the fee
  // that GetRealFee asks at `min_fee`, with a nonce of its own.
  types::Transaction Transfer(const types::ReqWalletSendToAddress& req, int64_t min_fee);

  // The public key's bytes (compressed), to recognise the wallet's transactions.
  std::string PublicKey() const;

 private:
  explicit Wallet(common::crypto::PrivKeyPtr key);

  const common::crypto::PrivKeyPtr key_;
  std::atomic<int64_t> next_nonce_;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_WALLET_H_
