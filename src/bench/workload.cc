/*
 * Builds the request source and routes of a run from its options. A single workload goes straight
 * from MakeRequests to WorkloadRequests; a mix calls that once for each entry and wraps the parts
 * in a MixedRequests, whose TryTake draws the entry for an arrival and hands the sequence number
 * on to that entry's part. The picker's draws, the parts and the routes share one numbering, the
 * order of the mix's entries. Signers in a mix hold a plain pointer to the picker, so it has to
 * outlive them.
 */
#include "bench/workload.h"

#include <utility>

#include "bench/key_choice.h"
#include "bench/mix.h"
#include "bench/pool_requests.h"
#include "bench/write_draw.h"
#include "common.pb.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "wallet.pb.h"

namespace bench {
namespace {

constexpr std::string_view kSendTransaction = "/types.grpcservice/SendTransaction";
constexpr std::string_view kSendToAddress = "/types.grpcservice/SendToAddress";
constexpr std::string_view kQueryChain = "/types.grpcservice/QueryChain";

// The reads of a key space: arrival k reads the key its picker reads for k.
class KeyedReads final : public RequestSource {
 public:
  // With `staleness`, each read carries what it should find, taken on `recorder`'s clock.
  KeyedReads(const KeyChoice& choice, uint64_t seed, ShardSpec shard,
             StalenessTracker* staleness = nullptr, const report::Recorder* recorder = nullptr)
      : picker_(choice, seed), shard_(shard), staleness_(staleness), recorder_(recorder) {}
  bool TryTake(uint64_t seq, Request* out) override {
    // Maps the shard's own count to the whole run's: shard 1 of 3 at seq 2 reads for arrival 1 + 2
    // * 3 = 7, the same key that an unsharded run reads for arrival 7.
    const uint64_t k = ArrivalNumber(shard_.index, shard_.count, seq);
    const uint64_t key = picker_.ReadKey(k);
    out->bytes = EncodeQuery(KeyName(key));
    // The Request may hold an earlier take's values, so the hash and the check are emptied before
    // a new check is put in.
    out->hash.clear();
    out->check.reset();
    // recorder_ is dereferenced just here, so it may be null without a tracker but not with one.
    if (staleness_ != nullptr) out->check = staleness_->Expect(key, recorder_->Now());
    return true;
  }

 private:
  const KeyPicker picker_;
  const ShardSpec shard_;
  StalenessTracker* const staleness_;
  const report::Recorder* const recorder_;
};

}  // namespace

std::string EncodeQuery(const std::string& key) {
  types::Query q;
  q.set_execer(std::string(types::kNormExecer));
  q.set_funcname(std::string(types::kNormGetFunc));
  q.set_payload(key);
  return types::Encode(q);
}

namespace {

// The requests of one workload `w` of `o`, on route `route`.
Requests WorkloadRequests(Workload w, const Options& o,
                          const std::vector<common::crypto::PrivKeyPtr>& keys,
                          const std::vector<std::string>& keys_to_read, int signer_threads,
                          report::Recorder* recorder, std::shared_ptr<const Pool> pool,
                          const MixPicker* mix, StalenessTracker* staleness) {
  Requests r;
  switch (w) {
    case Workload::kNorm: {
      r.routes = {{std::string(kSendTransaction), ReplyKind::kReply}};
      if (pool != nullptr) {
        // Worked out before pool is moved into the source, after which the header can't be read
        // through it.
        const PoolSlice slice = SliceOf(pool->header(), o.timing.shard);
        r.source = std::make_unique<PoolRequests>(std::move(pool), slice);
        break;
      }
      SignerSettings s{o.timing.plan, o.timing.shard, o.timing.seed, signer_threads, o.size};
      s.keys = o.key_choice;
      if (mix != nullptr) {
        s.mix = mix;
        s.mix_entry = *o.mix.Find("norm");
      }
      s.staleness = staleness;
      auto signers = std::make_unique<NormSigners>(s, keys, recorder);
      // A plain pointer to the object that source owns: moving source leaves it valid, destroying
      // source does not.
      r.signers = signers.get();
      r.source = std::move(signers);
      break;
    }
    case Workload::kTransfer: {
      types::ReqWalletSendToAddress req;
      req.set_from(o.from);
      req.set_to(o.to);
      req.set_amount(o.amount);
      req.set_note("bench");
      r.source = std::make_unique<FixedRequests>(std::vector<std::string>{types::Encode(req)});
      r.routes = {{std::string(kSendToAddress), ReplyKind::kReplyHash}};
      break;
    }
    case Workload::kGet: {
      r.routes = {{std::string(kQueryChain), ReplyKind::kReply}};
      if (o.key_choice.keyed()) {
        r.source = std::make_unique<KeyedReads>(o.key_choice, o.timing.seed, o.timing.shard,
                                                staleness, recorder);
        break;
      }
      std::vector<std::string> queries;
      for (const std::string& k : keys_to_read) queries.push_back(EncodeQuery(k));
      r.source = std::make_unique<FixedRequests>(std::move(queries));
      break;
    }
    case Workload::kMix:
      break;  // MakeRequests makes a mix of the others
  }
  return r;
}

// The requests of a mix: arrival k takes the request of the workload drawn for it, on that
// workload's route (the entry's number).
class MixedRequests final : public RequestSource {
 public:
  MixedRequests(std::unique_ptr<MixPicker> picker, std::vector<Requests> parts, ShardSpec shard)
      : picker_(std::move(picker)), parts_(std::move(parts)), shard_(shard) {}
  bool TryTake(uint64_t seq, Request* out) override {
    const size_t entry = picker_->Pick(ArrivalNumber(shard_.index, shard_.count, seq));
    out->check.reset();
    // seq goes on unchanged, because each part was built with the same shard and does its own
    // mapping; passing the arrival number would map it twice.
    if (!parts_[entry].source->TryTake(seq, out)) return false;
    out->route = static_cast<uint32_t>(entry);
    return true;
  }

 private:
  // Members are destroyed in reverse order, so parts_, with any signers in it, goes before the
  // picker they read.
  const std::unique_ptr<MixPicker> picker_;  // read by the signers too
  const std::vector<Requests> parts_;
  const ShardSpec shard_;
};

}  // namespace

Requests MakeRequests(const Options& o, const std::vector<common::crypto::PrivKeyPtr>& keys,
                      const std::vector<std::string>& keys_to_read, int signer_threads,
                      report::Recorder* recorder, std::shared_ptr<const Pool> pool,
                      StalenessTracker* staleness) {
  if (o.workload != Workload::kMix) {
    return WorkloadRequests(o.workload, o, keys, keys_to_read, signer_threads, recorder,
                            std::move(pool), nullptr, nullptr);
  }
  auto picker = std::make_unique<MixPicker>(o.mix, o.timing.seed);
  Requests r;
  std::vector<Requests> parts;
  for (const MixEntry& e : o.mix.entries) {
    // Serves to turn the entry's name into its Workload; the part's other settings come from o.
    Options one;
    (void)SetWorkload(e.workload, &one);
    // No pool is passed on, so the norm part of a mix signs its writes during the run.
    parts.push_back(WorkloadRequests(one.workload, o, keys, keys_to_read, signer_threads, recorder,
                                     nullptr, picker.get(), staleness));
    // Each part has one route, and pushing in entry order makes a route's number equal its
    // entry's: get=3,transfer=1 gives QueryChain 0 and SendToAddress 1.
    r.routes.push_back(parts.back().routes[0]);
    if (parts.back().signers != nullptr) r.signers = parts.back().signers;
  }
  // Moving the unique_ptr leaves the picker where it is, so the pointer already given to the
  // signers still holds.
  r.source = std::make_unique<MixedRequests>(std::move(picker), std::move(parts), o.timing.shard);
  return r;
}

}  // namespace bench
