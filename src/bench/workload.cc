#include "bench/workload.h"

#include <utility>

#include "bench/key_choice.h"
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
  KeyedReads(const KeyChoice& choice, uint64_t seed, ShardSpec shard)
      : picker_(choice, seed), shard_(shard) {}
  bool TryTake(uint64_t seq, Request* out) override {
    const uint64_t k = ArrivalNumber(shard_.index, shard_.count, seq);
    out->bytes = EncodeQuery(KeyName(picker_.ReadKey(k)));
    out->hash.clear();
    return true;
  }

 private:
  const KeyPicker picker_;
  const ShardSpec shard_;
};

}  // namespace

std::string EncodeQuery(const std::string& key) {
  types::Query q;
  q.set_execer(std::string(types::kNormExecer));
  q.set_funcname(std::string(types::kNormGetFunc));
  q.set_payload(key);
  return types::Encode(q);
}

Requests MakeRequests(const Options& o, const std::vector<common::crypto::PrivKeyPtr>& keys,
                      const std::vector<std::string>& keys_to_read, int signer_threads,
                      report::Recorder* recorder, std::shared_ptr<const Pool> pool) {
  Requests r;
  switch (o.workload) {
    case Workload::kNorm: {
      r.method = std::string(kSendTransaction);
      if (pool != nullptr) {
        const PoolSlice slice = SliceOf(pool->header(), o.timing.shard);
        r.source = std::make_unique<PoolRequests>(std::move(pool), slice);
        break;
      }
      SignerSettings s{o.timing.plan, o.timing.shard, o.timing.seed, signer_threads, o.size};
      s.keys = o.key_choice;
      auto signers = std::make_unique<NormSigners>(s, keys, recorder);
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
      r.method = std::string(kSendToAddress);
      r.reply = ReplyKind::kReplyHash;
      break;
    }
    case Workload::kGet: {
      r.method = std::string(kQueryChain);
      if (o.key_choice.keyed()) {
        r.source = std::make_unique<KeyedReads>(o.key_choice, o.timing.seed, o.timing.shard);
        break;
      }
      std::vector<std::string> queries;
      for (const std::string& k : keys_to_read) queries.push_back(EncodeQuery(k));
      r.source = std::make_unique<FixedRequests>(std::move(queries));
      break;
    }
  }
  return r;
}

}  // namespace bench
