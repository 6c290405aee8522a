#include "types/transaction.h"

#include <chrono>
#include <limits>
#include <string_view>

#include "common/abort.h"
#include "common/sha256.h"
#include "types/codec.h"
#include "types/errors.h"
#include "types/executor.h"
#include "types/wire.h"

namespace types {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// (size / feeSizeUnit + 1) * minfee, exact: the multiplier is at most 101 here, so the
// product of two int64 values always fits in 128 bits.
__int128 requiredFee(int64_t size, int64_t minfee) {
  return static_cast<__int128>(size / feeSizeUnit + 1) * minfee;
}

}  // namespace

std::string EncodeUnsigned(const Transaction& tx) {
  std::string bytes = Encode(tx);
  if (!tx.has_signature()) return bytes;
  // Every top-level field is encoded on its own, so the encoding without the signature is the
  // full one with the signature field's bytes cut out: no copy of the transaction is made.
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  wire::Reader r{begin};
  while (r.p < end) {
    const char* const field = r.p;
    uint32_t number = 0, wt = 0;
    if (r.ReadTag(end, &number, &wt) || r.Skip(wt, number, 0, end)) break;
    if (number == Transaction::kSignatureFieldNumber) {
      bytes.erase(static_cast<size_t>(field - begin), static_cast<size_t>(r.p - field));
      return bytes;
    }
  }
  common::Abort("EncodeUnsigned: the encoding holds no signature field");
}

std::string Hash(const Transaction& tx) { return common::Sha256(EncodeUnsigned(tx)); }

common::Error Check(const Transaction& tx, int64_t minfee) {
  if (!isAllowExecName(tx.execer())) return ErrExecNameNotAllow;
  const int64_t size = Size(tx);
  if (size > txSizeLimit) return ErrTxMsgSizeTooBig;
  if (minfee == 0) return common::Error();
  if (tx.fee() < requiredFee(size, minfee)) return ErrTxFeeTooLow;
  return common::Error();
}

common::Result<int64_t> GetRealFee(const Transaction& tx, int64_t minFee) {
  int64_t size = Size(tx);
  if (!tx.has_signature()) size += signatureAllowance;
  if (size > txSizeLimit) return {0, ErrTxMsgSizeTooBig};
  const __int128 fee = requiredFee(size, minFee);
  if (fee > kInt64Max) return {kInt64Max, common::Error()};
  if (fee < kInt64Min) return {kInt64Min, common::Error()};
  return {static_cast<int64_t>(fee), common::Error()};
}

void SetExpire(Transaction* tx, int64_t expire_ns) {
  if (expire_ns <= expireBound) {
    tx->set_expire(expire_ns);
    return;
  }
  // The system clock counts Unix time; floor keeps whole seconds for pre-1970 clocks too.
  const int64_t now =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  int64_t expire = 0;
  // Cannot overflow with a sane clock (at most about 1.1e10); saturate rather than wrap.
  if (__builtin_add_overflow(now, expire_ns / 1000000000, &expire)) expire = kInt64Max;
  tx->set_expire(expire);
}

bool IsExpire(const Transaction& tx, int64_t height, int64_t blocktime) {
  const int64_t expire = tx.expire();
  if (expire == 0) return false;
  if (expire <= expireBound) return height >= expire;
  return blocktime >= expire;
}

}  // namespace types
