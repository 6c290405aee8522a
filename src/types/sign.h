// Transaction signatures: signing with any key of the crypto registry, checking one signature,
// and checking the signatures of a list of transactions in parallel (the batch verifier).
//
// Signature types: 1 selects the driver "secp256k1", 2 "ed25519", 3 the name "sm2" and every
// other value "unknow"; no driver exists for the last two, so their checks always fail.
// Every failure of a check (missing signature, unknown type, malformed bytes, wrong signature)
// is the answer false.
//
// Thread-safe: Sign modifies its transaction and must not overlap with any other use of it;
// everything else only reads and may run on many threads at once.
#ifndef CHAINPERF_TYPES_SIGN_H_
#define CHAINPERF_TYPES_SIGN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto/crypto.h"
#include "transaction.pb.h"

namespace types {

// Replaces tx's signature with one by `priv` over EncodeUnsigned(*tx) (the bytes whose
// SHA-256 is Hash(*tx)). `ty` is stored as given and not compared with the scheme of `priv`:
// a mismatch yields a signature that never verifies.
void Sign(Transaction* tx, int32_t ty, const common::crypto::PrivKey& priv);

// As Sign, with `pubkey` the encoded public key of `priv`: for callers that sign many
// transactions with one key and keep it rather than derive it (a point multiplication, as dear
// as the signature) every time. Returns the bytes that were signed, EncodeUnsigned(*tx).
// REQUIRES: pubkey == priv.PubKey()->Bytes().
std::string Sign(Transaction* tx, int32_t ty, const common::crypto::PrivKey& priv,
                 const std::string& pubkey);

// True when `tx` has a signature and it is a valid signature of EncodeUnsigned(tx).
bool CheckSign(const Transaction& tx);

// True when `sign` is a valid signature of `data` under the driver its type selects.
bool CheckSign(std::string_view data, const Signature& sign);

// The registry name of signature type `ty`.
std::string_view driverNameOf(int32_t ty);

// --- Internal: the batch verifier behind CheckSign(const Block&), exposed for its tests. ---

using TxList = std::vector<Transaction>;
using TxCheck = std::function<bool(const Transaction&)>;

// True when `check` (default: CheckSign) passes for every transaction of `task`.
// n workers (at least 1; never more than there are transactions) draw the transactions in list
// order, so at most n checks run at once and with n = 1 they run strictly in order. Returns
// false as soon as one check fails, without waiting for the checks still running; those
// workers end by themselves after their current check and start no other. The workers share
// ownership of `task` and `check`, so both stay valid until the last worker has ended.
bool checkAll(std::shared_ptr<const TxList> task, int n);
bool checkAll(std::shared_ptr<const TxList> task, int n, TxCheck check);

}  // namespace types

#endif  // CHAINPERF_TYPES_SIGN_H_
