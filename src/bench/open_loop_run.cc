#include "bench/open_loop_run.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <thread>
#include <utility>

#include "bench/curve_file.h"
#include "bench/pool_requests.h"
#include "bench/schedule.h"
#include "client/node.h"
#include "common/console.h"
#include "common/version.h"
#include "report/files/merge.h"
#include "report/model/format.h"
#include "report/model/recorder.h"
#include "report/model/run.h"
#include "report/model/summary.h"
#include "report/model/threshold.h"
#include "report/model/verdict.h"
#include "rpc.grpc.pb.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace bench {
namespace {

// The head start the signers get before the first arrival of a run without --start-at.
constexpr auto kLeadTime = std::chrono::milliseconds(300);

int Processors() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// The cores this process may run on.
int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return Processors();
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

void PrintErr(std::string_view line) { common::PrintLine(common::Stream::kErr, line); }

// A node's answer to Version as the record keeps it: the node's own words, so at most 100 bytes
// and every byte outside printable ASCII a '?' (no line breaks in a summary or note).
std::string NodeVersionText(std::string_view msg) {
  std::string text(msg.substr(0, 100));
  for (char& ch : text) {
    if (ch < 0x20 || ch > 0x7e) ch = '?';
  }
  return text;
}

}  // namespace

Clocks StartClocks(std::optional<std::chrono::system_clock::time_point> start_at,
                   std::chrono::system_clock::time_point wall_now, int64_t mono_now_ns,
                   bool whole_second) {
  Clocks c;
  c.start_wall = start_at ? *start_at : wall_now + kLeadTime;
  if (!start_at && whole_second) {
    c.start_wall = std::chrono::ceil<std::chrono::seconds>(c.start_wall);
  }
  c.start_mono_ns =
      mono_now_ns +
      std::chrono::duration_cast<std::chrono::nanoseconds>(c.start_wall - wall_now).count();
  return c;
}

Clocks AlignClocks(Clocks c, int64_t whole_second_at_ns) {
  if (whole_second_at_ns <= 0) return c;
  constexpr int64_t kSecondNs = 1'000'000'000;
  const int64_t at =
      std::chrono::duration_cast<std::chrono::nanoseconds>(c.start_wall.time_since_epoch())
          .count() +
      whole_second_at_ns;
  const int64_t wait = (kSecondNs - at % kSecondNs) % kSecondNs;
  c.start_wall += std::chrono::nanoseconds(wait);
  c.start_mono_ns += wait;
  return c;
}

namespace {

std::vector<std::string> NodesOf(std::string_view ip) {
  client::NodeListResult list = client::SplitNodeList(ip);
  if (list.nodes.empty()) return {std::string(ip)};
  return std::move(list.nodes);
}

}  // namespace

common::Error CheckNodes(std::string_view ip, const RoutePlan& plan, int commit_quorum) {
  client::NodeListResult list = client::SplitNodeList(ip);
  if (!list.error.empty()) return common::Error::New(list.error);
  const size_t nodes = std::max<size_t>(1, list.nodes.size());
  if (nodes > NetworkCommits::kMaxNodes) {
    return common::Error::New("at most " + std::to_string(NetworkCommits::kMaxNodes) +
                              " nodes, not " + std::to_string(nodes));
  }
  if (commit_quorum > 0 && nodes < 2) {
    return common::Error::New("--commit-quorum is for a comma-separated list of nodes");
  }
  if (static_cast<size_t>(commit_quorum) > nodes) {
    return common::Error::New("--commit-quorum " + std::to_string(commit_quorum) +
                              " is more than the " + std::to_string(nodes) + " nodes listed");
  }
  return CheckRoutePlan(plan, static_cast<int>(list.nodes.size()));
}

OpenLoopRun::OpenLoopRun(std::string_view ip, std::span<const std::string_view> args, Inputs inputs,
                         StopFlags* stop)
    : ip_(ip),
      nodes_(NodesOf(ip)),
      arguments_(args.begin() + (args.empty() ? 0 : 1), args.end()),
      in_(std::move(inputs)),
      stop_(stop),
      // As many connections in all over several nodes as to one: three nodes with a
      // processor's worth each cost the tool (and the kernel's loopback under it) more CPU a
      // call than the same calls over as many connections as one node has.
      connections_(in_.options.connections > 0
                       ? in_.options.connections
                       : std::max(1, Processors() / static_cast<int>(nodes_.size()))),
      signer_threads_(in_.options.signers > 0 ? in_.options.signers
                                              : std::max(1, Processors() - 1)),
      keys_to_read_(in_.keys_to_read) {}

OpenLoopRun::~OpenLoopRun() {
  if (sender_ == nullptr) return;
  if (recorder_->InFlight() == 0) {
    delete sender_;  // joins its pollers: nothing can come on their queues any more
    return;
  }
  // Left to the calls still in flight; the process ends with them.
  (void)recorder_.release();
  (void)watcher_.release();
  (void)staleness_.release();
  (void)route_counts_.release();
  (void)node_figures_.release();
  (void)workload_figures_.release();
}

void OpenLoopRun::Dial(bool print_target) {
  for (const std::string& node : nodes_) {
    const std::string target = client::DialTarget(node);
    if (print_target) PrintErr("grpc url: " + target);
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < connections_; ++i) {
      channels.push_back(client::NewChannel(target, client::Connection::Sender(i)));
    }
    node_channels_.push_back(std::move(channels));
  }
  channels_ = node_channels_[0];
  chain_ = NewNodeChainSource(
      client::NewChannel(client::DialTarget(nodes_[0]), client::Connection::Watcher()));
  for (size_t i = 1; i < nodes_.size(); ++i) {
    other_chains_.push_back(NewNodeChainSource(
        client::NewChannel(client::DialTarget(nodes_[i]), client::Connection::Watcher())));
  }
}

void OpenLoopRun::ProbeNode() {
  {
    auto stub = types::grpcservice::NewStub(channels_[0]);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(1));
    types::Reply reply;
    if (stub->Version(&ctx, types::ReqNil(), &reply).ok() && reply.isok()) {
      node_version_ = NodeVersionText(reply.msg());
    }
  }
  const Options& o = in_.options;
  if (o.workload == Workload::kGet || o.commits == CommitMode::kOff) return;
  const grpc::Status status = chain_->Tip(&from_);
  tracking_ = status.ok();
  // The others from their own tips; one that does not answer from the first one's (the same
  // chain, which it reads up to once it answers).
  for (const auto& chain : other_chains_) {
    TipInfo tip;
    other_from_.push_back(chain->Tip(&tip).ok() ? tip : from_);
  }
  if (!status.ok()) {
    PrintErr("bench: commit tracking off: the node does not answer GetLastHeader (" +
             std::string(report::StatusCodeName(status.error_code())) +
             (status.error_message().empty() ? "" : ": " + status.error_message()) + ")");
  }
}

void OpenLoopRun::WriteKeysToRead() {
  const Options& o = in_.options;
  if (!Sends(o, Workload::kGet) || !keys_to_read_.empty() || o.key_choice.keyed()) return;
  auto stub = types::grpcservice::NewStub(channels_[0]);
  std::mt19937_64 rng(std::random_device{}());
  auto letters = [&](size_t len) {
    std::string s(len, 'a');
    for (char& ch : s) ch = types::kNormLetters[rng() % types::kNormLetters.size()];
    return s;
  };
  for (int64_t i = 0; i < o.get_keys; ++i) {
    const std::string k = letters(types::kNormKeyLetters);
    types::Transaction tx =
        types::NormWrite(k, letters(static_cast<size_t>(o.size)), static_cast<int64_t>(rng() >> 1));
    types::Sign(&tx, types::kNormSignType, *in_.keys[0]);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    types::Reply reply;
    if (stub->SendTransaction(&ctx, tx, &reply).ok() && reply.isok()) keys_to_read_.push_back(k);
  }
  if (keys_to_read_.empty()) {
    PrintErr("bench: the node accepted none of the keys written for the get workload");
    keys_to_read_.push_back(std::string(types::kNormKeyLetters, 'a'));
  }
}

void OpenLoopRun::Start(metrics::RunMetrics* live) {
  if (nodes_.size() > 1) node_figures_ = std::make_unique<NodeFigures>(nodes_);
  const Options& o = in_.options;
  if (o.workload == Workload::kMix) {
    std::vector<std::string> names;
    for (const MixEntry& e : o.mix.entries) names.push_back(e.workload);
    workload_figures_ = std::make_unique<KeyedRecorder>(names);
  }
  StartRecorder(AlignClocks(StartClocks(o.timing.start_at, std::chrono::system_clock::now(),
                                        report::NowNs(), !o.rate_curve.empty()),
                            o.timing.start_at ? 0 : o.timing.whole_second_at_ns));
  if (live != nullptr) {
    // Read when scraped: recording a call costs nothing more with metrics on.
    live->Begin("bench", [rec = recorder_.get(), tracking = tracking_,
                          shards = o.timing.shard.count, curve = RateCurve(o.timing.plan),
                          nodes = node_figures_.get(), workloads = workload_figures_.get()] {
      report::Run snap = rec->Snapshot();
      snap.commit_tracking = tracking;
      if (nodes != nullptr) snap.nodes = nodes->Take();
      if (workloads != nullptr) snap.workloads = workloads->Take();
      return metrics::ToolState{std::move(snap), static_cast<int64_t>(rec->InFlight()),
                                curve.RateAt(rec->Now()) / shards};
    });
  }
  // A mix that writes and reads one key space checks its reads for staleness against the writes
  // the watcher sees committed.
  if (tracking_ && o.workload == Workload::kMix && o.key_choice.keyed() &&
      Sends(o, Workload::kNorm) && Sends(o, Workload::kGet)) {
    staleness_ = std::make_unique<StalenessTracker>();
  }
  requests_ = MakeRequests(o, in_.keys, keys_to_read_, signer_threads_, recorder_.get(), in_.pool,
                           staleness_.get());
  SenderSettings settings;
  settings.routes = requests_.routes;
  settings.staleness = staleness_.get();
  settings.workload_figures = workload_figures_.get();
  settings.max_inflight = o.max_inflight;
  if (o.spin) settings.spin_ns = o.spin->count();
  settings.pollers = Processors();
  if (tracking_) {
    CommitWatcher::TransactionSeen seen = nullptr;
    if (staleness_) {
      seen = [tracker = staleness_.get()](const std::string& hash, int64_t seen_ns) {
        tracker->Committed(hash, seen_ns);
      };
    }
    if (nodes_.size() > 1) {
      std::vector<NetworkCommits::Node> watched;
      watched.push_back({std::move(chain_), from_});
      for (size_t i = 0; i < other_chains_.size(); ++i) {
        watched.push_back({std::move(other_chains_[i]), other_from_[i]});
      }
      auto network = std::make_unique<NetworkCommits>(
          std::move(watched), recorder_.get(), node_figures_.get(), o.commit_quorum,
          o.commit_timeout.count(), CommitWatcher::kPoll, std::move(seen));
      route_counts_->ejected = [net = network.get()](int node) { net->Ejected(node); };
      watcher_ = std::move(network);
    } else {
      watcher_ = std::make_unique<CommitWatcher>(std::move(chain_), recorder_.get(), from_,
                                                 CommitWatcher::kPoll, std::move(seen));
    }
    watcher_->RecordPerKey(workload_figures_.get());
  }
  if (nodes_.size() > 1) {
    settings.in_doubt = true;
    settings.node_figures = node_figures_.get();
    route_counts_->nodes = node_figures_.get();
    const int nodes = static_cast<int>(nodes_.size());
    NodeTransportMaker per_node = [this, settings](int node, AnswerFn answered) {
      return NewGrpcTransport(node_channels_[node], MethodsOf(settings.routes), settings.pollers,
                              std::move(answered));
    };
    if (o.transport == TransportKind::kLean) {  // every node on the sender's one loop
      std::vector<std::string> targets;
      for (const std::string& node : nodes_) targets.push_back(client::DialTarget(node));
      per_node = NewLeanNodes(std::move(targets), MethodsOf(settings.routes), connections_);
    }
    Router router(nodes, o.route,
                  Health{.eject_after = o.eject_after,
                         .silence_ns = o.eject_silence.count(),
                         .probe_every_ns = o.probe_every.count()});
    const TransportMaker routed = [&](AnswerFn answered) {
      return NewRoutedTransport(nodes, per_node, router, std::move(answered), route_counts_.get());
    };
    sender_ = new Sender(routed, settings, recorder_.get(), watcher_.get());
  } else if (o.transport == TransportKind::kLean) {
    const TransportMaker lean = [this, methods = MethodsOf(settings.routes)](AnswerFn answered) {
      return NewLeanTransport(client::DialTarget(ip_), methods, connections_, std::move(answered));
    };
    sender_ = new Sender(lean, settings, recorder_.get(), watcher_.get());
  } else {
    sender_ = new Sender(channels_, settings, recorder_.get(), watcher_.get());
  }
  StartTickers();
}

void OpenLoopRun::StartTickers() {
  const Options& o = in_.options;
  report::Recorder& recorder = *recorder_;
  recorder.StartFolding();
  if (o.progress.count() > 0) {
    progress_ = std::make_unique<report::Progress>(
        recorder, o.progress, report::Loop::kOpen, tracking_,
        [](std::string_view line) { common::PrintLine(common::Stream::kErr, line); });
  }
  // --abort-on-fail: the thresholds judge the run so far once a second; the first failure
  // stops the arrivals as SIGINT would.
  if (o.abort_on_fail && !in_.thresholds.empty()) {
    judge_ = std::make_unique<report::Ticker>(std::chrono::seconds(1), [this, &recorder] {
      if (stop_->stop) return;
      const report::Run snap = recorder.Snapshot();
      const std::vector<report::ThresholdResult> verdicts = report::EvaluateThresholds(
          in_.thresholds, report::ThresholdInputOf(snap), report::RunPhase::kRunning);
      if (report::AllPassed(verdicts)) return;
      common::Write(common::Stream::kErr,
                    "bench: stopping the run at " + report::FormatSeconds(recorder.Now() / 1e9) +
                        ": a threshold failed\n" + report::ThresholdFailures(verdicts));
      aborted_ = true;
      stop_->stop = true;
    });
  }
}

void OpenLoopRun::Execute() {
  const Options& o = in_.options;
  Schedule schedule(o.timing.plan, o.timing.shard, o.timing.seed);
  const double cpu_before = ProcessCpuSeconds();
  active_end_ = sender_->Run(&schedule, requests_.source.get(), stop_->stop);
  active_cpu_s_ = ProcessCpuSeconds() - cpu_before;
  if (requests_.signers != nullptr) requests_.signers->Stop();
  int64_t deadline = active_end_ + o.commit_timeout.count();
  // After a stop the waits below run to the grace's end, not to the stop flag: a second
  // signal ends the process at once anyway.
  static const std::atomic<bool> kNoStop{false};
  if (stop_->stop) {
    deadline = std::min<int64_t>(deadline, recorder_->Now() + report::kStopGraceNs);
  }
  sender_->Drain(deadline, kNoStop);
  if (watcher_) watcher_->WaitForCommits(deadline, kNoStop);
  end_ = std::max<int64_t>(0, recorder_->Now());
  if (watcher_) {
    watcher_->Stop();
    not_committed_ = watcher_->Outstanding();
    watch_ = watcher_->Stats();
  }
  if (judge_) judge_->Stop();
  if (progress_) progress_->Stop();
}

// The recorder seam: the recorder is made here and finished in Record, nowhere else.
void OpenLoopRun::StartRecorder(const Clocks& clocks) {
  recorder_ = std::make_unique<report::Recorder>(clocks.start_wall, clocks.start_mono_ns);
}

report::Run OpenLoopRun::Record() {
  const Options& o = in_.options;
  report::Run run = recorder_->Finish(end_);
  run.counters.not_committed = not_committed_;
  run.counters.rerouted = route_counts_->rerouted.load();
  if (node_figures_) {
    run.nodes = node_figures_->Take();
    // With a watcher per node: the tracked writes that node did not show by the end.
    if (tracking_) {
      const uint64_t tracked = run.counters.committed + run.counters.not_committed;
      for (report::KeyedFigures& k : run.nodes) {
        report::Counters& n = k.figures.counters;
        n.not_committed = tracked - std::min(tracked, n.committed);
      }
    }
  }
  if (workload_figures_) {
    run.workloads = workload_figures_->Take();
    // A workload's calls still in flight: each of its sent calls is answered on the same key.
    for (report::KeyedFigures& k : run.workloads) {
      report::Counters& c = k.figures.counters;
      c.unanswered = c.sent - std::min(c.sent, c.calls());
    }
  }
  run.setup() = report::RunSetup{
      .command = "bench",
      .workload = o.workload_name,
      .mix = o.mix.text,
      .loop = report::Loop::kOpen,
      .node = ip_,
      .arguments = arguments_,
      .plan = o.timing.plan,
      .rate_curve = o.rate_curve.empty()
                        ? std::string()
                        : CurveSetupText(o.rate_curve, o.curve_speed, o.curve_scale),
      .shard_index = o.timing.shard.index,
      .shard_count = o.timing.shard.count,
      .seed = o.timing.seed,
      .max_inflight = o.max_inflight,
      .connections = connections_,
      .keys = static_cast<int>(in_.keys.size()),
      .signer_threads = requests_.signers != nullptr ? signer_threads_ : 0,
      .pool = in_.pool ? PoolSummary(*in_.pool, o.timing.shard) : std::string(),
      .key_choice = KeyChoiceText(in_.pool ? in_.pool->header().key_choice : o.key_choice),
      .commit_timeout_ns = o.commit_timeout.count(),
      .commit_tracking = tracking_,
      .tool_version = std::string(common::ToolVersion()),
      .node_version = node_version_,
      .route = nodes_.size() > 1 ? RoutePlanText(o.route) : std::string(),
      .commit_quorum = nodes_.size() > 1 && tracking_ ? o.commit_quorum : 0,
  };
  run.interrupted = stop_->interrupted;
  run.signal = stop_->signal;
  run.active_s =
      static_cast<double>(std::clamp<int64_t>(active_end_, 0, o.timing.plan.DurationNs())) / 1e9;
  run.watch = watch_;
  run.tool_cpu_s = active_cpu_s_;
  run.cores = UsableCores();
  run.verdict = report::JudgeTool(run);
  return run;
}

}  // namespace bench
