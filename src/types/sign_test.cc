#include "types/sign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "types/codec.h"
#include "types/transaction.h"

namespace types {
namespace {

using common::crypto::PrivKeyPtr;

PrivKeyPtr Key(std::string_view driver, std::string bytes) {
  auto crypto = common::crypto::New(driver);
  EXPECT_FALSE(crypto.err) << crypto.err.message();
  auto key = crypto.value->PrivKeyFromBytes(bytes);
  EXPECT_FALSE(key.err) << key.err.message();
  return key.value;
}

PrivKeyPtr SecpKey(char fill = '\x01') { return Key("secp256k1", std::string(32, fill)); }
PrivKeyPtr EdKey(char fill = '\x01') { return Key("ed25519", std::string(64, fill)); }

Transaction SampleTx() {
  Transaction tx;
  tx.set_execer("norm");
  tx.set_payload("\x28\x01\x0a\x06\x0a\x01\x6b\x12\x01\x76");
  tx.set_fee(1000000);
  tx.set_expire(100);
  tx.set_nonce(42);
  tx.set_to("somebody");
  return tx;
}

struct Scheme {
  const char* name;
  int32_t ty;
  std::function<PrivKeyPtr()> key;
};

const Scheme kSchemes[] = {
    {"secp256k1", 1, [] { return SecpKey(); }},
    {"ed25519", 2, [] { return EdKey(); }},
};

TEST(SignTest, SignedTransactionVerifiesUntilASignedFieldChanges) {
  const std::function<void(Transaction*)> mutations[] = {
      [](Transaction* tx) { tx->set_execer("coins"); },
      [](Transaction* tx) { tx->set_payload("x"); },
      [](Transaction* tx) { tx->set_fee(1000001); },
      [](Transaction* tx) { tx->set_expire(101); },
      [](Transaction* tx) { tx->set_nonce(43); },
      [](Transaction* tx) { tx->set_to("somebody else"); },
      [](Transaction* tx) { tx->mutable_signature()->set_ty(3); },
      [](Transaction* tx) { (*tx->mutable_signature()->mutable_signature())[5] ^= 1; },
      [](Transaction* tx) { (*tx->mutable_signature()->mutable_pubkey())[5] ^= 1; },
  };
  for (const Scheme& s : kSchemes) {
    Transaction tx = SampleTx();
    const std::string hash = Hash(tx);
    Sign(&tx, s.ty, *s.key());
    ASSERT_TRUE(tx.has_signature());
    EXPECT_EQ(tx.signature().ty(), s.ty);
    EXPECT_EQ(tx.signature().pubkey(), s.key()->PubKey()->Bytes());
    EXPECT_TRUE(CheckSign(tx)) << s.name;
    EXPECT_EQ(Hash(tx), hash) << s.name;
    EXPECT_EQ(Hash(tx), common::Sha256(Encode(SampleTx()))) << s.name;
    // The signature is over exactly the bytes the hash covers.
    EXPECT_TRUE(CheckSign(Encode(SampleTx()), tx.signature())) << s.name;

    for (size_t i = 0; i < std::size(mutations); ++i) {
      Transaction changed = tx;
      mutations[i](&changed);
      EXPECT_FALSE(CheckSign(changed)) << s.name << " mutation " << i;
    }
  }
}

TEST(SignTest, WrongTypeNeverVerifies) {
  struct Case {
    const char* name;
    PrivKeyPtr key;
    int32_t ty;
  };
  const Case cases[] = {
      {"secp key as ed25519", SecpKey(), 2},
      {"ed25519 key as secp", EdKey(), 1},
      {"sm2", SecpKey(), 3},
      {"type 0", SecpKey(), 0},
      {"type 4", SecpKey(), 4},
      {"negative type", EdKey(), -1},
  };
  for (const Case& c : cases) {
    Transaction tx = SampleTx();
    Sign(&tx, c.ty, *c.key);
    EXPECT_EQ(tx.signature().ty(), c.ty) << c.name;
    EXPECT_FALSE(CheckSign(tx)) << c.name;
  }
}

TEST(SignTest, MissingOrMalformedSignatureFails) {
  EXPECT_FALSE(CheckSign(SampleTx()));

  for (const Scheme& s : kSchemes) {
    Transaction signed_tx = SampleTx();
    Sign(&signed_tx, s.ty, *s.key());
    const std::function<void(Signature*)> breakages[] = {
        [](Signature* sig) { sig->mutable_pubkey()->pop_back(); },
        [](Signature* sig) { sig->mutable_pubkey()->push_back('\0'); },
        [](Signature* sig) { sig->clear_pubkey(); },
        [](Signature* sig) { sig->clear_signature(); },
        [](Signature* sig) { sig->set_signature("garbage"); },
    };
    for (size_t i = 0; i < std::size(breakages); ++i) {
      Transaction tx = signed_tx;
      breakages[i](tx.mutable_signature());
      EXPECT_FALSE(CheckSign(tx)) << s.name << " breakage " << i;
    }
    Transaction empty_sig = signed_tx;
    empty_sig.mutable_signature()->Clear();
    EXPECT_FALSE(CheckSign(empty_sig)) << s.name;
  }
}

TEST(SignTest, SigningAgainReplacesTheSignature) {
  Transaction tx = SampleTx();
  Sign(&tx, 1, *SecpKey());
  const Signature first = tx.signature();
  Sign(&tx, 1, *SecpKey());
  EXPECT_EQ(Encode(tx.signature()), Encode(first)) << "secp256k1 nonces are deterministic";

  // Another key, another scheme: the old signature is gone, the new one covers the same bytes.
  Sign(&tx, 2, *EdKey('\x07'));
  EXPECT_EQ(tx.signature().ty(), 2);
  EXPECT_EQ(tx.signature().pubkey(), EdKey('\x07')->PubKey()->Bytes());
  EXPECT_TRUE(CheckSign(tx));
  EXPECT_TRUE(CheckSign(Encode(SampleTx()), tx.signature()));
  Sign(&tx, 1, *SecpKey('\x09'));
  EXPECT_TRUE(CheckSign(tx));
  EXPECT_NE(tx.signature().pubkey(), first.pubkey());
}

// With the public key given, the same signed transaction as Sign derives; the bytes returned
// are the unsigned encoding, even when the transaction was signed before.
TEST(SignTest, KeptPublicKeyGivesTheSameTransaction) {
  for (const PrivKeyPtr& key : {SecpKey('\x05'), EdKey('\x05')}) {
    const int32_t ty = key->PubKey()->Bytes().size() == 33 ? 1 : 2;
    Transaction derived = SampleTx();
    Sign(&derived, ty, *key);
    Transaction kept = SampleTx();
    Sign(&kept, ty, *SecpKey('\x09'));
    EXPECT_EQ(Sign(&kept, ty, *key, key->PubKey()->Bytes()), Encode(SampleTx()));
    EXPECT_EQ(Encode(kept), Encode(derived));
    EXPECT_TRUE(CheckSign(kept));
  }
}

TEST(SignTest, CheckSignOfArbitraryData) {
  for (const Scheme& s : kSchemes) {
    const PrivKeyPtr key = s.key();
    Signature sig;
    sig.set_ty(s.ty);
    sig.set_pubkey(key->PubKey()->Bytes());
    sig.set_signature(key->Sign("some data")->Bytes());
    EXPECT_TRUE(CheckSign("some data", sig)) << s.name;
    EXPECT_FALSE(CheckSign("some datb", sig)) << s.name;
    EXPECT_FALSE(CheckSign("", sig)) << s.name;
  }
}

TEST(SignTest, DriverNames) {
  EXPECT_EQ(driverNameOf(1), "secp256k1");
  EXPECT_EQ(driverNameOf(2), "ed25519");
  EXPECT_EQ(driverNameOf(3), "sm2");
  for (int32_t ty : {0, 4, -1, 1 << 30}) EXPECT_EQ(driverNameOf(ty), "unknow") << ty;
}

// --- The batch verifier ---

std::shared_ptr<const TxList> SignedList(int count) {
  auto list = std::make_shared<TxList>();
  for (int i = 0; i < count; ++i) {
    Transaction tx = SampleTx();
    tx.set_nonce(i);
    const Scheme& s = kSchemes[i % 2];
    Sign(&tx, s.ty, *s.key());
    list->push_back(std::move(tx));
  }
  return list;
}

TEST(CheckAllTest, FailsWhereverTheBadTransactionIs) {
  const auto good = SignedList(9);
  for (int n : {1, 4, 16}) {
    for (int bad : {-1, 0, 4, 8}) {
      auto list = std::make_shared<TxList>(*good);
      if (bad >= 0) (*list)[bad].set_fee(1);
      EXPECT_EQ(checkAll(list, n), bad < 0) << "n " << n << " bad " << bad;
    }
  }
  EXPECT_TRUE(checkAll(std::make_shared<const TxList>(), 4));
  EXPECT_TRUE(checkAll(nullptr, 1));
}

// With one worker the checks run in list order and nothing after the failure is checked.
TEST(CheckAllTest, OneWorkerStopsAtTheFailure) {
  auto list = std::make_shared<TxList>(10, SampleTx());
  for (int i = 0; i < 10; ++i) (*list)[i].set_nonce(i);
  struct Log {
    std::mutex mu;
    std::vector<int64_t> seen;
  };
  auto log = std::make_shared<Log>();
  const bool ok = checkAll(list, 1, [log](const Transaction& tx) {
    std::lock_guard<std::mutex> lock(log->mu);
    log->seen.push_back(tx.nonce());
    return tx.nonce() != 3;
  });
  EXPECT_FALSE(ok);
  std::lock_guard<std::mutex> lock(log->mu);
  EXPECT_EQ(log->seen, (std::vector<int64_t>{0, 1, 2, 3}));
}

// A failure is reported while another check is still blocked; that check later reads its
// transaction although the caller has dropped the list.
TEST(CheckAllTest, EarlyFalseDoesNotWaitForRunningChecks) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool slow_started = false;
    bool release = false;
    int64_t slow_saw = -1;  // the nonce the blocked check read after its release
  };
  auto gate = std::make_shared<Gate>();
  auto list = std::make_shared<TxList>(2, SampleTx());
  (*list)[0].set_nonce(0);
  (*list)[1].set_nonce(1);
  const bool ok = checkAll(std::move(list), 2, [gate](const Transaction& tx) {
    std::unique_lock<std::mutex> lock(gate->mu);
    if (tx.nonce() == 0) {  // fails, but only once the other check is under way
      gate->cv.wait(lock, [&] { return gate->slow_started; });
      return false;
    }
    gate->slow_started = true;
    gate->cv.notify_all();
    // The time-out only keeps a faulty checkAll, one that waits for this check, from hanging
    // the test; it then shows as slow_saw == -2.
    const bool released =
        gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->release; });
    gate->slow_saw = released ? tx.nonce() : -2;
    gate->cv.notify_all();
    return true;
  });
  EXPECT_FALSE(ok);

  std::unique_lock<std::mutex> lock(gate->mu);
  EXPECT_TRUE(gate->slow_started);
  EXPECT_EQ(gate->slow_saw, -1) << "checkAll waited for the blocked check";
  gate->release = true;
  gate->cv.notify_all();
  gate->cv.wait(lock, [&] { return gate->slow_saw != -1; });
  EXPECT_EQ(gate->slow_saw, 1);
}

// checkAll returns at the first failure while other workers are still verifying: a process
// that exits right then must not pull OpenSSL or the drivers from under them.
TEST(CheckAllDeathTest, ExitRightAfterAnEarlyFalseIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto list = std::make_shared<TxList>(*SignedList(400));
  (*list)[0].set_fee(1);
  EXPECT_EXIT(
      {
        bool passed = false;
        for (int i = 0; i < 20; ++i) passed |= checkAll(list, 4);
        std::exit(passed ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CheckAllTest, AtMostNChecksInFlight) {
  for (int n : {1, 2, 4}) {
    struct Load {
      std::atomic<int> in_flight{0};
      std::atomic<int> peak{0};
      std::atomic<int> done{0};
    };
    auto load = std::make_shared<Load>();
    const bool ok = checkAll(std::make_shared<TxList>(64), n, [load](const Transaction&) {
      const int now = load->in_flight.fetch_add(1) + 1;
      int peak = load->peak.load();
      while (now > peak && !load->peak.compare_exchange_weak(peak, now)) {
      }
      for (int i = 0; i < 50; ++i) std::this_thread::yield();
      load->in_flight.fetch_sub(1);
      load->done.fetch_add(1);
      return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(load->done.load(), 64) << n;
    EXPECT_LE(load->peak.load(), n);
    EXPECT_GE(load->peak.load(), 1);
  }
}

}  // namespace
}  // namespace types
