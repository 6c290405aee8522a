#include "capacity/trial.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "client/node.h"
#include "common/console.h"
#include "report/model/recorder.h"

namespace capacity {

TrialRunner::TrialRunner(std::string ip, const Settings& settings, bench::StopFlags* stop)
    : ip_(std::move(ip)),
      settings_(settings),
      stop_(stop),
      args_(settings.arguments.begin(), settings.arguments.end()) {}

void TrialRunner::Begin() {
  // Over several nodes, the mempool of the first (a node that passes writes on holds them in
  // its mempool until their block arrives).
  const std::string target = client::DialTarget(ip_.substr(0, ip_.find(',')));
  common::PrintLine(common::Stream::kErr, "grpc url: " + target);
  node_ =
      bench::NewNodeChainSource(client::NewChannel(target, client::Connection::MempoolReader()));
  baseline_ = MempoolCount();
  if (baseline_ == kMempoolTooLarge) baseline_ = -1;  // too large to wait for
}

int64_t TrialRunner::MempoolCount() {
  int64_t count = -1;
  const grpc::Status status = node_->MempoolSize(&count);
  if (status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) return kMempoolTooLarge;
  return status.ok() ? count : -1;
}

Trial TrialRunner::Run(const TrialRequest& request) {
  Trial t;
  t.number = ++number_;
  t.request = request;
  t.warmup_ns = settings_.warmup.count();
  t.measure_ns = (request.phase == Phase::kConfirm ? settings_.confirm : settings_.trial).count();

  bench::Inputs in = settings_.bench;
  report::RatePlan& plan = in.options.timing.plan;
  plan.start_rate = request.rate;
  plan.stages = {{t.warmup_ns + t.measure_ns, request.rate}};
  // The measured window is then whole seconds from the warm-up's end: the shortest trial the
  // search allows (ShortestWindowS) is measured in full.
  in.options.timing.whole_second_at_ns = t.warmup_ns;
  if (!keys_to_read_.empty()) in.keys_to_read = keys_to_read_;
  {
    bench::OpenLoopRun run(ip_, args_, std::move(in), stop_);
    run.Dial(false);
    run.ProbeNode();
    run.WriteKeysToRead();
    if (keys_to_read_.empty()) keys_to_read_ = run.keys_to_read();
    run.Start(nullptr);
    run.Execute();
    t.run = run.Record();
  }
  t.judgement = Judge(t.run, request.rate, t.warmup_ns, settings_.search.precision, settings_.slos);
  if (!stop_->stop) t.drain = DrainAfter(t.run);
  return t;
}

Drain TrialRunner::DrainAfter(const report::Run& run) {
  Drain d;
  if (baseline_ < 0) {
    d.how = run.commit_tracking ? "commits" : "none";
    return d;
  }
  d.how = "mempool";
  const int64_t begin = report::NowNs();
  int64_t fewest = kMempoolTooLarge;
  int64_t progress_at = begin;
  while (true) {
    const int64_t count = MempoolCount();
    const int64_t now = report::NowNs();
    d.mempool_left = count == kMempoolTooLarge ? -1 : count;
    d.waited_ns = now - begin;
    if (count >= 0 && count <= baseline_ + kMempoolSlack) break;
    if (count < 0 || stop_->stop) {  // the node stopped answering, or a signal
      d.settled = false;
      break;
    }
    // A mempool too large to read may still be shrinking: only the settle time ends that.
    if (count < fewest || count == kMempoolTooLarge) {
      fewest = std::min(fewest, count);
      progress_at = now;
    }
    if (now - progress_at >= kNoProgressNs || now - begin >= settings_.settle.count()) {
      d.settled = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(kMempoolPollNs));
  }
  return d;
}

}  // namespace capacity
