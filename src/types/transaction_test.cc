#include "types/transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>

#include "common/hex.h"
#include "common/sha256.h"
#include "types/codec.h"
#include "types/errors.h"

namespace types {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::string Unhex(std::string_view hex) {
  auto bytes = common::Hex2Bytes(hex);
  EXPECT_FALSE(bytes.err) << hex;
  return bytes.value;
}

Transaction SampleTx() {
  Transaction tx;
  tx.set_execer("coins");
  tx.set_payload("\x01\x02");
  tx.set_fee(1000000);
  tx.set_expire(100);
  tx.set_nonce(7);
  tx.set_to("ab");
  return tx;
}

// A transaction of exactly `size` encoded bytes, padded through its payload.
Transaction TxOfSize(int64_t size, int64_t fee, const std::string& execer = "coins",
                     bool signed_tx = false) {
  Transaction tx;
  tx.set_execer(execer);
  tx.set_fee(fee);
  if (signed_tx) {
    tx.mutable_signature()->set_ty(1);
    tx.mutable_signature()->set_pubkey(std::string(33, '\x02'));
    tx.mutable_signature()->set_signature(std::string(70, '\x30'));
  }
  const int64_t base = Size(tx);
  for (int64_t len = std::max<int64_t>(0, size - base - 6); Size(tx) < size; ++len) {
    tx.set_payload(std::string(static_cast<size_t>(len), 'p'));
  }
  EXPECT_EQ(Size(tx), size) << "no payload length gives this size";
  return tx;
}

TEST(TransactionHashTest, CoversTheCanonicalBytesWithoutTheSignature) {
  Transaction tx = SampleTx();
  const std::string unsigned_hash = Hash(tx);
  tx.mutable_signature()->set_ty(1);
  tx.mutable_signature()->set_signature("sig");

  const std::string want = Unhex("0a05636f696e731202010220c0843d286430073a026162");
  EXPECT_EQ(EncodeUnsigned(tx), want);
  EXPECT_EQ(Hash(tx), common::Sha256(want));
  EXPECT_EQ(Hash(tx), unsigned_hash);
  EXPECT_EQ(Hash(tx).size(), 32u);
  EXPECT_TRUE(tx.has_signature()) << "hashing must not change the transaction";
}

// EncodeUnsigned cuts the signature field out of the full encoding; it must give exactly
// the bytes of the same transaction encoded with the signature cleared.
TEST(TransactionHashTest, UnsignedBytesEqualTheEncodingWithoutTheSignature) {
  const std::function<void(Transaction*)> shapes[] = {
      [](Transaction* tx) { tx->mutable_signature(); },  // set but empty
      [](Transaction* tx) { tx->mutable_signature()->set_ty(2); },
      [](Transaction* tx) {  // nothing but the signature
        tx->Clear();
        tx->mutable_signature()->set_signature(std::string(300, 's'));
      },
      [](Transaction* tx) {  // long fields before and after it: multi-byte lengths
        tx->set_payload(std::string(70000, 'p'));
        tx->set_to(std::string(200, 't'));
        tx->mutable_signature()->set_pubkey(std::string(33, '\x02'));
        tx->mutable_signature()->set_signature(std::string(72, '\x30'));
      },
      [](Transaction* tx) {  // only fields after the signature
        tx->clear_execer();
        tx->clear_payload();
        tx->mutable_signature()->set_ty(-1);
      },
  };
  for (size_t i = 0; i < std::size(shapes); ++i) {
    Transaction tx = SampleTx();
    shapes[i](&tx);
    Transaction cleared(tx);
    cleared.clear_signature();
    EXPECT_EQ(common::ToHex(EncodeUnsigned(tx)), common::ToHex(Encode(cleared))) << "shape " << i;
  }
}

TEST(TransactionHashTest, ChangesWithEveryHashedField) {
  const std::function<void(Transaction*)> mutations[] = {
      [](Transaction* tx) { tx->set_execer("norm"); },
      [](Transaction* tx) { tx->set_payload("\x01\x03"); },
      [](Transaction* tx) { tx->set_fee(1000001); },
      [](Transaction* tx) { tx->set_expire(0); },
      [](Transaction* tx) { tx->set_nonce(-7); },
      [](Transaction* tx) { tx->set_to("ac"); },
  };
  const std::string base = Hash(SampleTx());
  for (size_t i = 0; i < std::size(mutations); ++i) {
    Transaction tx = SampleTx();
    mutations[i](&tx);
    EXPECT_NE(Hash(tx), base) << "mutation " << i;
  }
}

TEST(TransactionCheckTest, NameSizeAndFee) {
  struct Case {
    const char* name;
    Transaction tx;
    int64_t minfee;
    common::Error want;
  };
  const Case cases[] = {
      {"name not allowed", TxOfSize(200, 0, "nonexist"), 0, ErrExecNameNotAllow},
      {"name before size", TxOfSize(100001, 0, "nonexist"), 0, ErrExecNameNotAllow},
      {"user. prefix allowed", TxOfSize(200, 0, "user.kv"), 0, common::Error()},
      {"size at limit", TxOfSize(100000, 0), 0, common::Error()},
      {"size above limit", TxOfSize(100001, kMax), 0, ErrTxMsgSizeTooBig},
      {"minfee 0 takes fee 0", TxOfSize(5000, 0), 0, common::Error()},
      {"999 bytes short", TxOfSize(999, 99999), 100000, ErrTxFeeTooLow},
      {"999 bytes paid", TxOfSize(999, 100000), 100000, common::Error()},
      {"1000 bytes short", TxOfSize(1000, 199999), 100000, ErrTxFeeTooLow},
      {"1000 bytes paid", TxOfSize(1000, 200000), 100000, common::Error()},
      {"1999 bytes short", TxOfSize(1999, 199999), 100000, ErrTxFeeTooLow},
      {"1999 bytes paid", TxOfSize(1999, 200000), 100000, common::Error()},
      {"signature counts", TxOfSize(1000, 100000, "coins", true), 100000, ErrTxFeeTooLow},
      // Requirements beyond the int64 range: exact comparison, no wrap-around.
      {"max minfee, one unit", TxOfSize(999, kMax), kMax, common::Error()},
      {"max minfee, two units", TxOfSize(1000, kMax), kMax, ErrTxFeeTooLow},
      {"min minfee", TxOfSize(100000, kMin), kMin, common::Error()},
  };
  for (const Case& c : cases) {
    const common::Error got = Check(c.tx, c.minfee);
    EXPECT_EQ(got, c.want) << c.name << ": got \"" << got.message() << "\"";
  }
}

TEST(TransactionFeeTest, GetRealFee) {
  struct Case {
    const char* name;
    Transaction tx;
    int64_t minfee;
    int64_t want;
    common::Error err;
  };
  const Case cases[] = {
      {"unsigned 699 + 300", TxOfSize(699, 0), 100000, 100000, common::Error()},
      {"unsigned 700 + 300", TxOfSize(700, 0), 100000, 200000, common::Error()},
      {"signed 700 at its size", TxOfSize(700, 0, "coins", true), 100000, 100000, common::Error()},
      {"unsigned 99700 + 300", TxOfSize(99700, 0), 1, 101, common::Error()},
      {"unsigned 99701 + 300", TxOfSize(99701, 0), 1, 0, ErrTxMsgSizeTooBig},
      {"signed 100001", TxOfSize(100001, 0, "coins", true), 1, 0, ErrTxMsgSizeTooBig},
      {"minfee 0", TxOfSize(700, 0), 0, 0, common::Error()},
      {"saturates high", TxOfSize(700, 0), kMax, kMax, common::Error()},
      {"saturates low", TxOfSize(700, 0), kMin, kMin, common::Error()},
      {"max in range", TxOfSize(600, 0), kMax, kMax, common::Error()},
  };
  for (const Case& c : cases) {
    const auto got = GetRealFee(c.tx, c.minfee);
    EXPECT_EQ(got.value, c.want) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name << ": got \"" << got.err.message() << "\"";
  }
}

int64_t NowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(TransactionExpireTest, SetExpire) {
  struct Case {
    int64_t duration;
    bool is_time;
    int64_t want;  // the stored height, or the seconds added to the current time
  };
  const Case cases[] = {
      {0, false, 0},
      {100, false, 100},
      {-5, false, -5},
      {kMin, false, kMin},
      {1000000000, false, 1000000000},
      {1000000001, true, 1},
      {1999999999, true, 1},
      {2000000000, true, 2},
      {kMax, true, kMax / 1000000000},
  };
  for (const Case& c : cases) {
    Transaction tx;
    const int64_t before = NowSeconds();
    SetExpire(&tx, c.duration);
    const int64_t after = NowSeconds();
    if (c.is_time) {
      EXPECT_GE(tx.expire(), before + c.want) << c.duration;
      EXPECT_LE(tx.expire(), after + c.want) << c.duration;
    } else {
      EXPECT_EQ(tx.expire(), c.want) << c.duration;
    }
  }
}

TEST(TransactionExpireTest, IsExpire) {
  constexpr int64_t kTime = 1700000000;
  struct Case {
    int64_t expire, height, blocktime;
    bool want;
  };
  const Case cases[] = {
      {0, kMax, kMax, false},
      {100, 99, kMax, false},
      {100, 100, 0, true},
      {1000000000, 999999999, kMax, false},
      {1000000000, 1000000000, 0, true},
      {-5, -6, 0, false},
      {-5, -5, 0, true},
      {kTime, kMax, kTime - 1, false},
      {kTime, 0, kTime, true},
      {kTime, 0, kTime + 1, true},
  };
  for (const Case& c : cases) {
    Transaction tx;
    tx.set_expire(c.expire);
    EXPECT_EQ(IsExpire(tx, c.height, c.blocktime), c.want)
        << "expire " << c.expire << " height " << c.height << " blocktime " << c.blocktime;
  }
}

}  // namespace
}  // namespace types
