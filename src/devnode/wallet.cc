#include "devnode/wallet.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/hex.h"
#include "executor.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/sign.h"
#include "types/transaction.h"

namespace devnode {
namespace {

constexpr int32_t kSecp256k1 = 1;

common::crypto::CryptoPtr Driver() {
  auto driver = common::crypto::New("secp256k1");
  return driver.value;  // registered at first use of the registry: never missing
}

std::string Trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

}  // namespace

Wallet::Wallet(common::crypto::PrivKeyPtr key) : key_(std::move(key)) {
  // Nonces start at a random point so that two nodes' transfers never share a hash.
  int64_t start = 0;
  const std::string bytes = common::crypto::CRandBytes(sizeof start);
  std::memcpy(&start, bytes.data(), sizeof start);
  next_nonce_.store(start & INT64_MAX);
}

common::Result<std::unique_ptr<Wallet>> Wallet::Generate() {
  auto key = Driver()->GenKey();
  if (key.err) return {nullptr, key.err};
  return {std::unique_ptr<Wallet>(new Wallet(key.value)), {}};
}

common::Result<std::unique_ptr<Wallet>> Wallet::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (!in || !(text << in.rdbuf())) {
    return {nullptr, common::Error::New("cannot read the wallet key file " + path)};
  }
  std::string hex = Trimmed(text.str());
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.erase(0, 2);
  auto bytes = common::Hex2Bytes(hex);
  std::string secret = std::move(bytes.value);
  common::Result<common::crypto::PrivKeyPtr> key;
  if (!bytes.err && secret.size() == 32) key = Driver()->PrivKeyFromBytes(secret);
  std::fill(secret.begin(), secret.end(), '\0');
  std::fill(hex.begin(), hex.end(), '\0');
  // The driver keeps a scalar it cannot use (0, or the group order and above) as a key whose
  // public key is all zero bytes; such a key could never sign.
  bool usable = key.value && !key.err && key.value->PubKey()->Bytes() != std::string(33, '\0');
  if (bytes.err || !usable) {
    return {nullptr, common::Error::New("the wallet key file " + path +
                                        " does not hold a usable secp256k1 private key "
                                        "(64 hex digits)")};
  }
  return {std::unique_ptr<Wallet>(new Wallet(key.value)), {}};
}

types::Transaction Wallet::Transfer(const types::ReqWalletSendToAddress& req, int64_t min_fee) {
  types::CoinsAction action;
  action.set_ty(types::CoinsActionTransfer);
  types::CoinsTransfer* transfer = action.mutable_transfer();
  transfer->set_amount(req.amount());
  transfer->set_note(req.note());
  types::Transaction tx;
  tx.set_execer("coins");
  tx.set_payload(types::Encode(action));
  tx.set_to(req.to());
  tx.set_nonce(next_nonce_.fetch_add(1) & INT64_MAX);
  // The fee is estimated on the unsigned transaction (with the signature allowance); a note
  // too long for any fee leaves it 0, and the admission check then refuses the transfer.
  tx.set_fee(types::GetRealFee(tx, min_fee).value);
  types::Sign(&tx, kSecp256k1, *key_);
  return tx;
}

std::string Wallet::PublicKey() const { return key_->PubKey()->Bytes(); }

}  // namespace devnode
