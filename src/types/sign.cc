#include "types/sign.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "types/codec.h"
#include "types/transaction.h"

namespace types {
namespace {

// What the caller of checkAll and its workers share. Owned jointly, so a worker that is still
// checking after an early false keeps the list, the check and the flags alive.
struct Batch {
  Batch(std::shared_ptr<const TxList> t, TxCheck c, int workers)
      : task(std::move(t)), check(std::move(c)), running(workers) {}

  const std::shared_ptr<const TxList> task;
  const TxCheck check;
  std::atomic<size_t> next{0};    // index of the next transaction to hand out
  std::atomic<bool> stop{false};  // raised at the first failure: take nothing more

  std::mutex mu;                    // guards running and failed
  std::condition_variable changed;  // signalled when failed is set or running drops to 0
  int running;
  bool failed = false;
};

// One worker: checks transactions in list order until the list is exhausted, a check fails or
// another worker has failed.
void work(const std::shared_ptr<Batch>& batch) {
  const TxList& txs = *batch->task;
  bool ok = true;
  while (!batch->stop.load(std::memory_order_relaxed)) {
    const size_t i = batch->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= txs.size()) break;
    if (!batch->check(txs[i])) {
      ok = false;
      batch->stop.store(true, std::memory_order_relaxed);
      break;
    }
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(batch->mu);
    if (!ok) batch->failed = true;
    --batch->running;
    wake = !ok || batch->running == 0;
  }
  if (wake) batch->changed.notify_all();
}

}  // namespace

std::string_view driverNameOf(int32_t ty) {
  switch (ty) {
    case 1:
      return "secp256k1";
    case 2:
      return "ed25519";
    case 3:
      return "sm2";
    default:
      return "unknow";
  }
}

void Sign(Transaction* tx, int32_t ty, const common::crypto::PrivKey& priv) {
  Sign(tx, ty, priv, priv.PubKey()->Bytes());
}

std::string Sign(Transaction* tx, int32_t ty, const common::crypto::PrivKey& priv,
                 const std::string& pubkey) {
  tx->clear_signature();
  std::string data = Encode(*tx);
  const common::crypto::SignaturePtr sig = priv.Sign(data);
  Signature* out = tx->mutable_signature();
  out->set_ty(ty);
  out->set_pubkey(pubkey);
  out->set_signature(sig->Bytes());
  return data;
}

bool CheckSign(const Transaction& tx) {
  if (!tx.has_signature()) return false;
  return CheckSign(EncodeUnsigned(tx), tx.signature());
}

bool CheckSign(std::string_view data, const Signature& sign) {
  const auto driver = common::crypto::New(driverNameOf(sign.ty()));
  if (driver.err) return false;
  const auto pub = driver.value->PubKeyFromBytes(sign.pubkey());
  if (pub.err) return false;
  const auto sig = driver.value->SignatureFromBytes(sign.signature());
  if (sig.err) return false;
  return pub.value->VerifyBytes(data, *sig.value);
}

bool checkAll(std::shared_ptr<const TxList> task, int n) {
  return checkAll(std::move(task), n, [](const Transaction& tx) { return CheckSign(tx); });
}

bool checkAll(std::shared_ptr<const TxList> task, int n, TxCheck check) {
  if (task == nullptr || task->empty()) return true;
  const int workers = static_cast<int>(std::clamp<size_t>(n < 1 ? 1 : n, 1, task->size()));
  auto batch = std::make_shared<Batch>(std::move(task), std::move(check), workers);
  int started = 0;
  try {
    for (; started < workers; ++started) std::thread(work, batch).detach();
  } catch (const std::system_error&) {
    // Out of threads: the workers that started go on; if none did, this thread checks alone.
    std::lock_guard<std::mutex> lock(batch->mu);
    batch->running -= workers - std::max(started, 1);
  }
  if (started == 0) work(batch);
  std::unique_lock<std::mutex> lock(batch->mu);
  batch->changed.wait(lock, [&] { return batch->failed || batch->running == 0; });
  return !batch->failed;
}

}  // namespace types
