// The development node's memory over a long run: feeds the block producer (devnode::Chain)
// 10,000,000 transactions directly, in blocks of 10,000 as interval mining makes them, and
// prints the process's resident memory as it goes. With the default keep rule the kept blocks
// hold at most 1,000,000 transactions, so the resident memory must level off once the first
// million are in, however many follow.
//
//   block_producer_memory [TOTAL [BLOCK_TXS]]     defaults 10000000 and 10000
//
// The transactions are signed "norm" writes of a 20-byte key and a 20-byte value (the size the
// tool's normperf sends with a size of 20). One is signed; the rest differ from it by their
// nonce only, since the producer neither checks nor needs valid signatures.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/crypto/crypto.h"
#include "devnode/chain.h"
#include "devnode/flags.h"
#include "executor.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/sign.h"
#include "types/transaction.h"

namespace {

// Resident memory in MiB, from /proc/self/statm.
double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t total = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  const int64_t block_txs = argc > 2 ? std::atoll(argv[2]) : 10'000;
  if (total <= 0 || block_txs <= 0) {
    std::fprintf(stderr, "usage: block_producer_memory [TOTAL [BLOCK_TXS]]\n");
    return 2;
  }
  types::NormAction action;
  action.set_ty(types::NormActionPut);
  action.mutable_nput()->set_key(std::string(20, 'k'));
  action.mutable_nput()->set_value(std::string(20, 'v'));
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_payload(types::Encode(action));
  tx.set_fee(1000000);
  auto driver = common::crypto::New("secp256k1");
  auto key = driver.value->GenKey();
  types::Sign(&tx, 1, *key.value);

  devnode::Chain chain({.mempool_size = block_txs,
                        .block_txs = block_txs,
                        .keep_blocks = 0,
                        .drop_every = 0,
                        .kept_txs = devnode::kDefaultKeptTxs},
                       0);
  const double base = RssMiB();
  std::printf("transactions encoded size %zu bytes; RSS at start %.1f MiB\n",
              types::Encode(tx).size(), base);
  const auto start = std::chrono::steady_clock::now();
  const int64_t report_every = std::max<int64_t>(total / 10, block_txs);
  for (int64_t i = 1; i <= total; ++i) {
    tx.set_nonce(i);
    // Only the keys of the writes differ in the state: one key is overwritten throughout, so
    // what grows is the ledger, not the key-value state.
    devnode::PendingTx pending{types::Hash(tx), types::Encode(tx), std::nullopt};
    pending.put.emplace(action.nput().key(), action.nput().value());
    if (chain.Submit(std::move(pending)) != devnode::Admission::kAccepted) {
      std::fprintf(stderr, "transaction %lld refused\n", static_cast<long long>(i));
      return 1;
    }
    if (i % block_txs == 0 || i == total) chain.ProduceBlock(i / block_txs);
    if (i % report_every == 0) {
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double rss = RssMiB();
      std::printf(
          "%10lld committed, height %lld, kept from height %lld: RSS %.1f MiB "
          "(+%.1f), %.0f tx/s\n",
          static_cast<long long>(chain.committed_txs()), static_cast<long long>(chain.height()),
          static_cast<long long>(chain.first_kept_height()), rss, rss - base,
          static_cast<double>(i) / s);
      std::fflush(stdout);
    }
  }
  return 0;
}
