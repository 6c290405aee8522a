#include "bench/run.h"

#include <grpcpp/grpcpp.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "bench/flags.h"
#include "bench/keys.h"
#include "bench/schedule.h"
#include "bench/sender.h"
#include "bench/source.h"
#include "bench/watcher.h"
#include "common.pb.h"
#include "executor.pb.h"
#include "metrics/run_metrics.h"
#include "report/merge.h"
#include "report/report_file.h"
#include "report/run_json.h"
#include "report/summary.h"
#include "report/format.h"
#include "report/recorder.h"
#include "report/run.h"
#include "report/threshold.h"
#include "report/ticker.h"
#include "types/codec.h"
#include "types/library_logs.h"
#include "types/norm_write.h"
#include "types/sign.h"
#include "wallet.pb.h"

namespace bench {
namespace {

constexpr std::string_view kNodePort = ":8802";
constexpr std::string_view kSendTransaction = "/types.grpcservice/SendTransaction";
constexpr std::string_view kSendToAddress = "/types.grpcservice/SendToAddress";
constexpr std::string_view kQueryChain = "/types.grpcservice/QueryChain";
// The head start the signers get before the first arrival of a run without --start-at.
constexpr auto kLeadTime = std::chrono::milliseconds(300);

int Processors() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// A channel of its own: gRPC shares one connection among channels of equal arguments, so each
// gets a distinct argument.
std::shared_ptr<grpc::Channel> NewChannel(const std::string& target, int number) {
  grpc::ChannelArguments args;
  args.SetInt("chainperf.bench.channel", number);
  args.SetMaxReceiveMessageSize(4 * 1024 * 1024);
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

// The signal catcher: the first SIGINT or SIGTERM stops the run, a second ends the process.
struct Signals {
  std::atomic<bool> stop{false};
  std::atomic<bool> interrupted{false};
  sigset_t set;

  void Start() {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([this] {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) return;
      interrupted = true;
      stop = true;
      if (sigwait(&set, &sig) == 0) std::_Exit(128 + sig);
    }).detach();
  }
};

std::string EncodeQuery(const std::string& key) {
  types::Query q;
  q.set_execer(std::string(types::kNormExecer));
  q.set_funcname(std::string(types::kNormGetFunc));
  q.set_payload(key);
  return types::Encode(q);
}

// Writes `n` random keys with `key` for the get workload, one after the other; the keys the
// node accepted.
std::vector<std::string> WriteKeysToRead(grpc::Channel* channel, int64_t n, int64_t size,
                                         const common::crypto::PrivKey& key) {
  auto stub =
      types::grpcservice::NewStub(std::shared_ptr<grpc::Channel>(channel, [](grpc::Channel*) {}));
  std::mt19937_64 rng(std::random_device{}());
  auto letters = [&](size_t len) {
    std::string s(len, 'a');
    for (char& ch : s) ch = types::kNormLetters[rng() % types::kNormLetters.size()];
    return s;
  };
  std::vector<std::string> keys;
  for (int64_t i = 0; i < n; ++i) {
    const std::string k = letters(types::kNormKeyLetters);
    types::Transaction tx =
        types::NormWrite(k, letters(static_cast<size_t>(size)), static_cast<int64_t>(rng() >> 1));
    types::Sign(&tx, types::kNormSignType, key);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    types::Reply reply;
    if (stub->SendTransaction(&ctx, tx, &reply).ok() && reply.isok()) keys.push_back(k);
  }
  return keys;
}

std::vector<std::string> Words(std::span<const std::string_view> args) {
  return std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end());
}

}  // namespace

int Main(std::string_view ip, std::span<const std::string_view> args, const Console& console) {
  const auto now = std::chrono::system_clock::now();
  common::Result<Options> parsed = ParseFlags(args, now, std::getenv("JOB_COMPLETION_INDEX"));
  if (parsed.err) {
    console.err(parsed.err.str() + "\n");
    return kExitUsage;
  }
  Options& o = parsed.value;
  if (o.help) {
    console.out(Help());
    return kExitOk;
  }
  std::vector<report::Threshold> thresholds;
  for (const std::string& text : o.thresholds) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) {
      console.err("bench: " + t.err.str() + "\n");
      return kExitUsage;
    }
    thresholds.push_back(std::move(t.value));
  }

  // Keys and requests, before anything is dialled.
  std::vector<common::crypto::PrivKeyPtr> keys;
  std::vector<std::string> keys_to_read;
  const bool needs_key =
      o.workload == Workload::kNorm || (o.workload == Workload::kGet && o.keys_file.empty());
  if (needs_key) {
    LoadedKeys loaded = LoadKeys(o.key_file, std::getenv("CHAINPERF_PRIVKEY"), o.keys, o.shard);
    if (!loaded.error.empty()) {
      console.err(loaded.error + "\n");
      return kExitUsage;
    }
    keys = std::move(loaded.keys);
  }
  if (o.workload == Workload::kGet && !o.keys_file.empty()) {
    std::ifstream in(o.keys_file);
    if (!in) {
      console.err("bench: cannot read the keys file " + o.keys_file + "\n");
      return kExitUsage;
    }
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) keys_to_read.push_back(line);
    }
    if (keys_to_read.empty()) {
      console.err("bench: the keys file " + o.keys_file + " holds no key\n");
      return kExitUsage;
    }
  }

  // One malloc arena: calls and per-second tallies are allocated on the sending thread and
  // freed on the reply and folding threads, and with glibc's arena per thread that pattern made
  // a run at 1000/s grow from 29 MiB to 155 MiB in 80 s; with one arena it stays flat.
  mallopt(M_ARENA_MAX, 1);
  // Standard error carries only the command's own lines.
  types::SilenceLibraryLogs();
  Signals signals;
  signals.Start();
  // After the signal mask, which the endpoint's threads inherit; before anything is sent.
  std::unique_ptr<metrics::RunMetrics> live;
  if (!o.metrics_address.empty()) {
    auto [m, err] = metrics::RunMetrics::Start(o.metrics_address);
    if (!m) {
      console.err(err + "\n");
      return kExitUsage;
    }
    live = std::move(m);
  }
  const std::string target = std::string(ip) + std::string(kNodePort);
  console.err("grpc url: " + target + "\n");
  const int connections = o.connections > 0 ? o.connections : Processors();
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  for (int i = 0; i < connections; ++i) channels.push_back(NewChannel(target, i));
  std::shared_ptr<grpc::Channel> watch_channel = NewChannel(target, -1);

  bool tracking = false;
  int64_t height = 0;
  if (o.workload != Workload::kGet && o.commits != CommitMode::kOff) {
    const grpc::Status status = CommitWatcher::LastHeight(watch_channel.get(), &height);
    tracking = status.ok();
    if (!status.ok()) {
      console.err("bench: commit tracking off: the node does not answer GetLastHeader (" +
                  std::string(report::StatusCodeName(status.error_code())) +
                  (status.error_message().empty() ? "" : ": " + status.error_message()) + ")\n");
    }
  }
  if (o.workload == Workload::kGet && keys_to_read.empty()) {
    keys_to_read = WriteKeysToRead(channels[0].get(), o.get_keys, o.size, *keys[0]);
    if (keys_to_read.empty()) {
      console.err("bench: the node accepted none of the keys written for the get workload\n");
      keys_to_read.push_back(std::string(types::kNormKeyLetters, 'a'));
    }
  }

  // Time 0 of the schedule, on both clocks.
  const auto wall_now = std::chrono::system_clock::now();
  const int64_t mono_now = report::NowNs();
  const auto start_wall = o.start_at ? *o.start_at : wall_now + kLeadTime;
  const int64_t start_mono =
      mono_now +
      std::chrono::duration_cast<std::chrono::nanoseconds>(start_wall - wall_now).count();
  report::Recorder recorder(start_wall, start_mono);
  if (live) {
    // Read when scraped: recording a call costs nothing more with metrics on.
    const int shards = o.shard.count;
    live->Begin("bench", [&recorder, tracking, shards, curve = RateCurve(o.plan)] {
      report::Run snap = recorder.Snapshot();
      snap.commit_tracking = tracking;
      return metrics::ToolState{std::move(snap), static_cast<int64_t>(recorder.InFlight()),
                                curve.RateAt(recorder.Now()) / shards};
    });
  }

  std::unique_ptr<RequestSource> source;
  NormSigners* signers = nullptr;
  SenderSettings sender_settings;
  sender_settings.max_inflight = o.max_inflight;
  if (o.spin) sender_settings.spin_ns = o.spin->count();
  sender_settings.pollers = Processors();
  const int signer_threads = o.signers > 0 ? o.signers : std::max(1, Processors() - 1);
  switch (o.workload) {
    case Workload::kNorm: {
      SignerSettings s{o.plan, o.shard, o.seed, signer_threads, o.size};
      auto pool = std::make_unique<NormSigners>(s, keys, &recorder);
      signers = pool.get();
      source = std::move(pool);
      sender_settings.method = std::string(kSendTransaction);
      break;
    }
    case Workload::kTransfer: {
      types::ReqWalletSendToAddress req;
      req.set_from(o.from);
      req.set_to(o.to);
      req.set_amount(o.amount);
      req.set_note("bench");
      source = std::make_unique<FixedRequests>(std::vector<std::string>{types::Encode(req)});
      sender_settings.method = std::string(kSendToAddress);
      sender_settings.reply = ReplyKind::kReplyHash;
      break;
    }
    case Workload::kGet: {
      std::vector<std::string> queries;
      for (const std::string& k : keys_to_read) queries.push_back(EncodeQuery(k));
      source = std::make_unique<FixedRequests>(std::move(queries));
      sender_settings.method = std::string(kQueryChain);
      break;
    }
  }

  std::unique_ptr<CommitWatcher> watcher;
  if (tracking) watcher = std::make_unique<CommitWatcher>(watch_channel, &recorder, height);
  // Never destroyed: on an early end, calls may still be in flight on its queues.
  auto* sender = new Sender(channels, sender_settings, &recorder, watcher.get());

  recorder.StartFolding();
  std::unique_ptr<report::Progress> progress;
  if (o.progress.count() > 0) {
    progress = std::make_unique<report::Progress>(
        recorder, o.progress, report::Loop::kOpen, tracking,
        [&console](std::string_view line) { console.err(std::string(line) + "\n"); });
  }

  // --abort-on-fail: the thresholds judge the run so far once a second; the first failure
  // stops the arrivals as SIGINT would.
  std::unique_ptr<report::Ticker> judge;
  std::atomic<bool> aborted{false};
  if (o.abort_on_fail && !thresholds.empty()) {
    judge = std::make_unique<report::Ticker>(std::chrono::seconds(1), [&] {
      if (signals.stop) return;
      const report::Run snap = recorder.Snapshot();
      const std::vector<report::ThresholdResult> verdicts = report::EvaluateThresholds(
          thresholds, report::ThresholdInputOf(snap), report::RunPhase::kRunning);
      if (report::AllPassed(verdicts)) return;
      console.err("bench: stopping the run at " + report::FormatSeconds(recorder.Now() / 1e9) +
                  ": a threshold failed\n" + report::ThresholdFailures(verdicts));
      aborted = true;
      signals.stop = true;
    });
  }

  Schedule schedule(o.plan, o.shard, o.seed);
  const int64_t active_end = sender->Run(&schedule, source.get(), signals.stop);
  if (signers != nullptr) signers->Stop();
  const int64_t deadline = active_end + o.commit_timeout.count();
  sender->Drain(deadline, signals.stop);
  if (watcher) watcher->WaitForCommits(deadline, signals.stop);
  const int64_t end = std::max<int64_t>(0, recorder.Now());
  uint64_t not_committed = 0;
  if (watcher) {
    watcher->Stop();
    not_committed = watcher->Outstanding();
  }
  if (judge) judge->Stop();
  if (progress) progress->Stop();

  report::Run run = recorder.Finish(end);
  run.counters.not_committed = not_committed;
  run.command = "bench";
  run.loop = report::Loop::kOpen;
  run.workload = o.workload_name;
  run.node = std::string(ip);
  run.arguments = Words(args);
  run.plan = o.plan;
  run.shard_index = o.shard.index;
  run.shard_count = o.shard.count;
  run.seed = o.seed;
  run.max_inflight = o.max_inflight;
  run.connections = connections;
  run.keys = static_cast<int>(keys.size());
  run.signer_threads = signers != nullptr ? signer_threads : 0;
  run.commit_timeout_ns = o.commit_timeout.count();
  run.commit_tracking = tracking;
  run.interrupted = signals.interrupted;
  run.active_s = static_cast<double>(std::clamp<int64_t>(active_end, 0, o.plan.DurationNs())) / 1e9;

  run.thresholds = report::EvaluateThresholds(thresholds, report::ThresholdInputOf(run));

  console.err(report::Summary(run));
  console.err(report::ThresholdFailures(run.thresholds));
  console.out(report::FiguresJson(run));
  if (!o.report_path.empty()) {
    if (common::Error err = report::WriteReport(run, o.report_path); err) {
      console.err(std::string(err.message()) + "\n");
    }
  }
  if (live) {
    live->End(metrics::ToolState{run, static_cast<int64_t>(run.counters.unanswered), 0.0});  // waits for the scraper to take the final figures
  }
  return report::AllPassed(run.thresholds) && !aborted ? kExitOk : report::kThresholdExitStatus;
}

}  // namespace bench
