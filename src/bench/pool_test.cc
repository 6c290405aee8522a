// Pools: what MakePool writes is what Sign makes, a damaged or unfitting pool is refused with
// one line naming the file and the fault, and the shards of a run take disjoint slices.
#include "bench/pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "bench/key_choice.h"
#include "bench/keys.h"
#include "bench/pool_maker.h"
#include "bench/pool_requests.h"
#include "common/sha256.h"
#include "executor.pb.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "types/sign.h"
#include "types/transaction.h"

namespace bench {
namespace {

const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'700'000'000)};
constexpr int64_t kNowS = 1'700'000'000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file with its checksum made right again (for faults the checksum would hide).
std::string Resummed(std::string bytes) {
  const size_t body = bytes.size() - kChecksumBytes;
  bytes.replace(body, kChecksumBytes, common::Sha256(std::string_view(bytes).substr(0, body)));
  return bytes;
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("bench_pool_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::vector<common::crypto::PrivKeyPtr> Keys(int count, ShardSpec shard = {}) {
    LoadedKeys k = LoadKeys("", kKey, count, shard);
    EXPECT_EQ(k.error, "");
    return k.keys;
  }

  // A pool of `count` writes at `name`, made with `keys` keys; fails the test when it cannot.
  std::string Make(const std::string& name, uint64_t count, int keys = 1, int64_t expire = 0,
                   ShardSpec shard = {}) {
    PoolOrder order;
    order.path = Path(name);
    order.count = count;
    order.expire = expire;
    order.shard = shard;
    std::atomic<bool> stop{false};
    common::Result<PoolMade> made =
        MakePool(order, Keys(keys, shard), stop, nullptr, std::chrono::nanoseconds(0));
    EXPECT_FALSE(made.err) << made.err.message();
    return order.path;
  }

  static std::shared_ptr<const Pool> Open(const std::string& path) {
    common::Result<std::shared_ptr<const Pool>> pool = Pool::Open(path);
    EXPECT_FALSE(pool.err) << pool.err.message();
    return pool.value;
  }

  std::filesystem::path dir_;
};

TEST_F(PoolTest, RecordsAreTheSignedWritesSignMakesOfTheSameInputs) {
  constexpr int64_t kExpire = kNowS + 3600;
  const std::vector<common::crypto::PrivKeyPtr> keys = Keys(3);
  const std::shared_ptr<const Pool> pool = Open(Make("p", 40, 3, kExpire));
  ASSERT_NE(pool, nullptr);
  const PoolHeader& h = pool->header();
  EXPECT_EQ(h.workload, "norm");
  EXPECT_EQ(h.count, 40u);
  EXPECT_EQ(h.expire, kExpire);
  EXPECT_EQ(h.value_size, 20u);
  ASSERT_EQ(h.pubkeys.size(), 3u);
  std::set<std::string> hashes;
  for (uint64_t i = 0; i < pool->count(); ++i) {
    SCOPED_TRACE(i);
    const auto& key = keys[i % keys.size()];
    EXPECT_EQ(h.pubkeys[i % 3], key->PubKey()->Bytes());
    types::Transaction tx;
    ASSERT_FALSE(types::Decode(pool->Transaction(i), &tx));
    EXPECT_TRUE(types::CheckSign(tx));
    EXPECT_EQ(tx.signature().pubkey(), h.pubkeys[i % 3]);
    EXPECT_EQ(types::Hash(tx), pool->Hash(i));
    types::NormAction action;
    ASSERT_FALSE(types::Decode(tx.payload(), &action));
    EXPECT_EQ(action.nput().key().size(), types::kNormKeyLetters);
    EXPECT_EQ(action.nput().value().size(), 20u);
    // The same inputs through the one builder and Sign (RFC 6979: deterministic) give the
    // same bytes.
    types::Transaction again =
        types::NormWrite(action.nput().key(), action.nput().value(), tx.nonce());
    again.set_expire(kExpire);
    types::Sign(&again, types::kNormSignType, *key);
    EXPECT_EQ(types::Encode(again), pool->Transaction(i));
    hashes.insert(std::string(pool->Hash(i)));
  }
  EXPECT_EQ(hashes.size(), pool->count());
}

TEST_F(PoolTest, TheLongestWriteFitsItsRecord) {
  // The stride is made from MaxNormWriteBytes; a write longer than it would be refused.
  const std::vector<common::crypto::PrivKeyPtr> keys = Keys(1);
  for (int64_t size : {0, 20, 1000}) {
    const size_t longest = MaxNormWriteBytes(size, kNowS, 33);
    types::Transaction tx =
        types::NormWrite(std::string(20, 'z'), std::string(size, 'z'), INT64_MAX);
    tx.set_expire(kNowS);
    types::Sign(&tx, types::kNormSignType, *keys[0]);
    EXPECT_LE(types::Encode(tx).size(), longest);
    EXPECT_GE(types::Encode(tx).size() + 3, longest);  // at most a few bytes of padding
  }
}

TEST_F(PoolTest, DamagedPoolsAreRefusedWithOneLineThatNamesTheFault) {
  const std::string good = ReadAll(Make("good", 20));
  const std::string p = Path("bad");
  const size_t body = good.size() - kChecksumBytes;
  const size_t records = good.size() - kChecksumBytes - 20 * Open(Path("good"))->header().stride;
  const struct {
    std::string name;
    std::function<std::string(std::string)> damage;
    std::string error;  // after "the pool P " unless it starts with "P"
  } cases[] = {
      {"empty", [](std::string) { return std::string(); }, "P is not a chainperf pool"},
      {"bad magic",
       [](std::string b) {
         b[1] = 'X';
         return b;
       },
       "P is not a chainperf pool"},
      {"a text file", [](std::string) { return std::string("hello\n"); },
       "P is not a chainperf pool"},
      {"version 3",
       [](std::string b) {
         b[8] = 3;
         return b;
       },
       "has format version 3; this chainperf reads versions 1 to 2"},
      {"a key choice that is none",
       [](std::string b) {
         b[96] = '!';
         return Resummed(b);
       },
       "is damaged: its header names no key choice"},
      {"cut inside the header", [](std::string b) { return b.substr(0, 50); },
       "is truncated: 50 bytes, shorter than a header"},
      {"cut inside the records", [&](std::string b) { return b.substr(0, body - 100); },
       "is truncated: " + std::to_string(body - 100) + " bytes of the " +
           std::to_string(good.size()) + " its header promises"},
      {"without its checksum", [&](std::string b) { return b.substr(0, body); },
       "is truncated: " + std::to_string(body) + " bytes of the " + std::to_string(good.size()) +
           " its header promises"},
      {"bytes added", [](std::string b) { return b + "x"; },
       "is damaged: " + std::to_string(good.size() + 1) + " bytes where its header promises " +
           std::to_string(good.size())},
      {"a record's byte changed",
       [&](std::string b) {
         b[records + 100] ^= 1;
         return b;
       },
       "is damaged: its checksum does not match its contents"},
      {"the checksum changed",
       [](std::string b) {
         b.back() ^= 1;
         return b;
       },
       "is damaged: its checksum does not match its contents"},
      {"a count beyond the file",
       [](std::string b) {
         b[32] = 21;
         return Resummed(b);
       },
       "is truncated: " + std::to_string(good.size()) + " bytes of the " +
           std::to_string(good.size() + (good.size() - kChecksumBytes - records) / 20) +
           " its header promises"},
      {"shard 3 of 2",
       [](std::string b) {
         b[72] = 3;
         b[76] = 2;
         return Resummed(b);
       },
       "is damaged: its header has shard 3/2"},
      {"no workload",
       [](std::string b) {
         b[16] = 0;
         return Resummed(b);
       },
       "is damaged: its header names no workload"},
      {"a record longer than its slot",
       [&](std::string b) {
         b[records + 32 + 3] = 1;  // length + 2^24
         return Resummed(b);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(p, c.damage(good));
    common::Result<std::shared_ptr<const Pool>> pool = Pool::Open(p);
    ASSERT_TRUE(pool.err);
    EXPECT_EQ(pool.value, nullptr);
    const std::string message = pool.err.str();
    EXPECT_EQ(message.find('\n'), std::string::npos);
    if (c.error.empty()) {
      EXPECT_TRUE(message.starts_with("the pool " + p + " is damaged: record 0 has a length of "))
          << message;
    } else if (c.error.starts_with("P ")) {
      EXPECT_EQ(message, p + c.error.substr(1));
    } else {
      EXPECT_EQ(message, "the pool " + p + " " + c.error);
    }
  }
  EXPECT_EQ(Pool::Open(Path("absent")).err.str(),
            "cannot read the pool " + Path("absent") + ": No such file or directory");
}

// The records of a pool file: what lies between its header and its checksum.
std::string RecordsOf(const std::string& bytes, const PoolHeader& h) {
  return bytes.substr(h.header_bytes(), bytes.size() - h.header_bytes() - kChecksumBytes);
}

TEST_F(PoolTest, TheSameInputsMakeTheSameRecordsAndTheHeaderSaysWhichInputs) {
  PoolOrder order;
  order.count = 600;
  order.seed = 7;
  order.key_choice = *ParseKeyDist("zipf:1.2");
  order.key_choice.space = 50;
  order.shard = {1, 3};
  order.threads = 3;  // claims in chunks, in any order: the records must not depend on it
  std::atomic<bool> stop{false};
  std::map<std::string, std::string> records;
  const auto make = [&](const std::string& name, uint64_t seed, int threads) {
    order.path = Path(name);
    order.seed = seed;
    order.threads = threads;
    common::Result<PoolMade> made =
        MakePool(order, Keys(2, order.shard), stop, nullptr, std::chrono::nanoseconds(0));
    ASSERT_FALSE(made.err) << made.err.message();
    const std::shared_ptr<const Pool> pool = Open(order.path);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->header().seed, seed);
    EXPECT_EQ(pool->header().key_choice, order.key_choice);
    records[name] = RecordsOf(ReadAll(order.path), pool->header());
  };
  make("a", 7, 3);
  make("b", 7, 1);
  make("other seed", 8, 3);
  EXPECT_TRUE(records["a"] == records["b"]);
  EXPECT_FALSE(records["a"] == records["other seed"]);

  // Record i is the write of the shard's i-th arrival, k = 1 + 3i, to the key it picks.
  const std::shared_ptr<const Pool> pool = Open(Path("a"));
  const KeyPicker picker(order.key_choice, 7);
  for (uint64_t i = 0; i < 50; ++i) {
    types::Transaction tx;
    ASSERT_FALSE(types::Decode(pool->Transaction(i), &tx));
    types::NormAction action;
    ASSERT_FALSE(types::Decode(tx.payload(), &action));
    EXPECT_EQ(action.nput().key(), KeyName(picker.WriteKey(1 + 3 * i))) << i;
  }
}

TEST_F(PoolTest, APoolOfFormatVersionOneIsStillRead) {
  const std::string path = Make("v2", 30, 2);
  const std::shared_ptr<const Pool> v2 = Open(path);
  ASSERT_NE(v2, nullptr);
  PoolHeader h = v2->header();
  h.version = 1;
  std::string bytes = h.Encode() + RecordsOf(ReadAll(path), v2->header());
  bytes += std::string(kChecksumBytes, '\0');
  WriteAll(Path("v1"), Resummed(bytes));
  const std::shared_ptr<const Pool> v1 = Open(Path("v1"));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->header().version, 1u);
  EXPECT_EQ(v1->header().header_bytes(), (kFixedHeaderBytesV1 + 2 * 33 + 7) / 8 * 8);
  EXPECT_FALSE(v1->header().key_choice.keyed());
  EXPECT_EQ(v1->header().pubkeys, v2->header().pubkeys);
  for (uint64_t i = 0; i < 30; ++i) EXPECT_EQ(v1->Transaction(i), v2->Transaction(i)) << i;
}

// A run of `words` (after the workload) as bench parses them.
Options ParsedRun(std::vector<std::string> words) {
  const std::vector<std::string_view> args(words.begin(), words.end());
  common::Result<Options> o = ParseFlags(args, kNow, nullptr);
  EXPECT_FALSE(o.err) << o.err.message();
  return o.value;
}

TEST_F(PoolTest, APoolThatCannotServeTheRunIsRefused) {
  const std::string plain = Make("plain", 100);
  const std::string expired = Make("expired", 100, 1, kNowS);
  const std::string expiring = Make("expiring", 100, 1, kNowS + 5);
  const std::string later = Make("later", 100, 1, kNowS + 3600);
  const std::string shard1 = Make("shard1", 50, 1, 0, {1, 2});
  std::string foreign = ReadAll(plain);
  foreign.replace(16, 8, std::string("get\0\0\0\0\0", 8));
  WriteAll(Path("foreign"), Resummed(foreign));
  const std::vector<std::string> norm10 = {"norm", "--rate", "10", "--duration", "10s"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> w = norm10;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  const struct {
    std::string pool;
    std::vector<std::string> run;
    std::string error;  // after "bench: the pool P "; empty: the pool serves the run
  } cases[] = {
      {plain, norm10, ""},
      {plain,
       {"norm", "--rate", "10", "--duration", "10.05s"},
       "holds 100 writes, fewer than the 101 arrivals the run plans"},
      {plain, {"norm", "--stages", "10s:20"}, ""},  // a ramp to 20/s: 100 arrivals
      {plain, {"norm", "--rate", "5", "--duration", "10s", "--arrivals", "poisson"}, ""},
      {plain,
       {"norm", "--rate", "11", "--duration", "10s"},
       "holds 100 writes, fewer than the 110 arrivals the run plans"},
      // Shards of a shared pool: of 101 arrivals, shard 0/2 takes records 0, 2, ..., 100 and
      // shard 1/2 records 1, 3, ..., 99.
      {plain,
       {"norm", "--rate", "10", "--duration", "10.05s", "--shard", "0/2"},
       "holds 100 writes, fewer than shard 0/2 takes of it: the run plans 101 arrivals, the "
       "shard's last is number 100"},
      {plain, {"norm", "--rate", "10", "--duration", "10.05s", "--shard", "1/2"}, ""},
      // A shard's own pool.
      {shard1, {"norm", "--rate", "10", "--duration", "10s", "--shard", "1/2"}, ""},
      {shard1,
       {"norm", "--rate", "10.25", "--duration", "10s", "--shard", "1/2"},
       "holds 50 writes, fewer than the 51 arrivals shard 1/2 plans"},
      {shard1,
       {"norm", "--rate", "10", "--duration", "10s", "--shard", "0/2"},
       "was made for shard 1/2; this run is shard 0/2"},
      {shard1, norm10, "was made for shard 1/2; this run is shard 0/1"},
      {Path("foreign"), norm10, "holds writes of the get workload, not of norm"},
      {plain,
       {"get", "--rate", "10", "--duration", "10s"},
       "holds writes of the norm workload, not of get"},
      {expired, norm10, "expired at 2023-11-14T22:13:20.000Z"},
      {expiring, norm10,
       "expires at 2023-11-14T22:13:25.000Z, before the run ends at 2023-11-14T22:13:30.300Z"},
      {expiring, with({"--start-at", "1700000001000"}),
       "expires at 2023-11-14T22:13:25.000Z, before the run ends at 2023-11-14T22:13:31.000Z"},
      {later, norm10, ""},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& w : c.run) words += " " + w;
    SCOPED_TRACE(c.pool + words);
    const std::shared_ptr<const Pool> pool = Open(c.pool);
    ASSERT_NE(pool, nullptr);
    const common::Error err = CheckPoolForRun(*pool, ParsedRun(c.run), kNow);
    EXPECT_EQ(err.str(), c.error.empty() ? "" : "the pool " + c.pool + " " + c.error);
  }
}

TEST_F(PoolTest, PlannedArrivalsAreTheSchedulesArrivals) {
  const std::vector<std::vector<std::string>> runs = {
      {"norm", "--rate", "10", "--duration", "10s"},
      {"norm", "--rate", "3.3", "--duration", "1.5s"},
      {"norm", "--stages", "2s:100,3s:50,1s:0"},
      {"norm", "--rate", "300", "--duration", "4s", "--arrivals", "poisson", "--seed", "7"},
      {"norm", "--stages", "3s:200,2s:0", "--arrivals", "poisson"},
  };
  for (const auto& words : runs) {
    SCOPED_TRACE(words[2]);
    const Options o = ParsedRun(words);
    Schedule schedule(o.timing.plan, {}, o.timing.seed);
    uint64_t n = 0;
    while (schedule.Next()) ++n;
    EXPECT_EQ(PlannedArrivals(o.timing.plan, o.timing.seed), n);
  }
}

TEST_F(PoolTest, ShardsTakeDisjointSlicesOfASharedPoolAndAllOfTheirOwn) {
  const std::shared_ptr<const Pool> shared = Open(Make("shared", 30));
  const std::shared_ptr<const Pool> own = Open(Make("own", 10, 1, 0, {2, 3}));
  std::set<std::string> taken;
  for (int index = 0; index < 3; ++index) {
    PoolRequests source(shared, SliceOf(shared->header(), {index, 3}));
    for (uint64_t seq = 0; seq < 10; ++seq) {
      Request r;
      ASSERT_TRUE(source.TryTake(seq, &r));
      const uint64_t k = seq * 3 + index;  // the arrival's number in the whole run
      EXPECT_EQ(r.bytes, shared->Transaction(k));
      EXPECT_EQ(r.hash, shared->Hash(k));
      taken.insert(r.hash);
    }
  }
  EXPECT_EQ(taken.size(), 30u);
  PoolRequests mine(own, SliceOf(own->header(), {2, 3}));
  for (uint64_t seq = 0; seq < 10; ++seq) {
    Request r;
    ASSERT_TRUE(mine.TryTake(seq, &r));
    EXPECT_EQ(r.bytes, own->Transaction(seq));
  }
  // A shard's own pool is signed with that shard's keys, as bench's signers would sign.
  EXPECT_EQ(own->header().pubkeys[0], Keys(1, {2, 3})[0]->PubKey()->Bytes());
}

TEST_F(PoolTest, MakingNeverLeavesAHalfPoolAndReplacesOnlyWhenAsked) {
  const std::string path = Make("p", 10);
  const std::string first = ReadAll(path);
  PoolOrder order;
  order.path = path;
  order.count = 10;
  std::atomic<bool> stop{false};
  common::Result<PoolMade> again = MakePool(order, Keys(1), stop, nullptr, {});
  EXPECT_EQ(again.err.str(), path + " already exists (--force replaces it)");
  EXPECT_EQ(ReadAll(path), first);
  order.replace = true;
  again = MakePool(order, Keys(1), stop, nullptr, {});
  ASSERT_FALSE(again.err) << again.err.message();
  EXPECT_NE(ReadAll(path), first);
  EXPECT_NE(Open(path), nullptr);

  stop = true;
  order.path = Path("stopped");
  order.count = 100000;
  common::Result<PoolMade> stopped = MakePool(order, Keys(1), stop, nullptr, {});
  ASSERT_FALSE(stopped.err);
  EXPECT_TRUE(stopped.value.interrupted);

  order.path = Path("no such folder/p");
  stop = false;
  EXPECT_EQ(MakePool(order, Keys(1), stop, nullptr, {}).err.str(),
            "cannot write the pool " + order.path + ": No such file or directory");
  // Only the two finished pools are there: no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, std::vector<std::string>{"p"});
}

}  // namespace
}  // namespace bench
