#include "bench/watcher.h"

#include <chrono>

#include "blockchain.pb.h"
#include "common.pb.h"

namespace bench {
namespace {

constexpr auto kCallDeadline = std::chrono::seconds(5);

void SetDeadline(grpc::ClientContext* ctx) {
  ctx->set_deadline(std::chrono::system_clock::now() + kCallDeadline);
}

}  // namespace

grpc::Status CommitWatcher::LastHeight(grpc::Channel* channel, int64_t* height) {
  auto stub = types::grpcservice::NewStub(std::shared_ptr<grpc::Channel>(
      channel, [](grpc::Channel*) {}));  // borrowed
  grpc::ClientContext ctx;
  SetDeadline(&ctx);
  types::Header header;
  grpc::Status status = stub->GetLastHeader(&ctx, types::ReqNil(), &header);
  if (status.ok()) *height = header.height();
  return status;
}

CommitWatcher::CommitWatcher(std::shared_ptr<grpc::Channel> channel, report::Recorder* recorder,
                             int64_t from_height, std::chrono::milliseconds poll)
    : channel_(std::move(channel)),
      stub_(types::grpcservice::NewStub(channel_)),
      recorder_(recorder),
      poll_(poll),
      height_(from_height),
      thread_([this] { Loop(); }) {}

void CommitWatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void CommitWatcher::Track(const std::string& hash, int64_t due_ns, int64_t sent_ns) {
  std::unique_lock<std::mutex> lock(mu_);
  auto seen = unmatched_.find(hash);
  if (seen != unmatched_.end()) {
    const Seen s = seen->second;
    unmatched_.erase(seen);
    lock.unlock();
    recorder_->Committed(due_ns, sent_ns, s.seen_ns, s.block_time_s);
    return;
  }
  if (pending_.size() >= kMaxPending) {
    ++untracked_;
    return;
  }
  pending_.emplace(hash, Pending{due_ns, sent_ns});
}

uint64_t CommitWatcher::Outstanding() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size() + untracked_;
}

void CommitWatcher::WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop && !stop_ && pending_.size() + untracked_ > 0) {
    const int64_t left = deadline_ns - recorder_->Now();
    if (left <= 0) return;
    // Short waits, so that `stop` (set by a signal, without the lock) is seen soon.
    changed_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(left, 50'000'000)));
  }
}

void CommitWatcher::Loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (changed_.wait_for(lock, poll_, [&] { return stop_; })) return;
    }
    grpc::ClientContext ctx;
    SetDeadline(&ctx);
    types::Header header;
    if (!stub_->GetLastHeader(&ctx, types::ReqNil(), &header).ok()) continue;
    while (height_ < header.height()) {
      if (!ReadBlock(height_ + 1)) break;
      ++height_;
    }
  }
}

bool CommitWatcher::ReadBlock(int64_t height) {
  types::ReqInt req;
  req.set_height(height);
  types::ReplyHash hash;
  {
    grpc::ClientContext ctx;
    SetDeadline(&ctx);
    if (!stub_->GetBlockHash(&ctx, req, &hash).ok()) return false;
  }
  types::ReqHash by_hash;
  by_hash.set_hash(hash.hash());
  types::BlockOverview block;
  {
    grpc::ClientContext ctx;
    SetDeadline(&ctx);
    if (!stub_->GetBlockOverview(&ctx, by_hash, &block).ok()) return false;
  }
  const int64_t seen = recorder_->Now();
  const int64_t block_time = block.head().blocktime();
  std::unique_lock<std::mutex> lock(mu_);
  std::vector<Pending> committed;
  for (const std::string& tx : block.txhashes()) {
    auto it = pending_.find(tx);
    if (it != pending_.end()) {
      committed.push_back(it->second);
      pending_.erase(it);
    } else if (unmatched_.emplace(tx, Seen{seen, block_time}).second) {
      unmatched_order_.emplace_back(seen, tx);
    }
  }
  while (!unmatched_order_.empty() && unmatched_order_.front().first < seen - kKeepUnmatchedNs) {
    unmatched_.erase(unmatched_order_.front().second);
    unmatched_order_.pop_front();
  }
  lock.unlock();
  for (const Pending& p : committed) recorder_->Committed(p.due_ns, p.sent_ns, seen, block_time);
  lock.lock();
  changed_.notify_all();
  return true;
}

}  // namespace bench
