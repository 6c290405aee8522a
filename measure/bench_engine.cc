// Figures of the bench engine on this machine, against a node given on the command line:
//
//   bench_engine rate IP RATE SECONDS [SPIN_US [presigned]]
//                                         the engine sends norm writes at RATE for SECONDS and
//                                         prints the achieved rate over the target and the
//                                         coefficient of variation of the gaps between sends
//                                         (the send times the dispatcher takes right before
//                                         starting each call); SPIN_US: the dispatcher's spin
//                                         (default its own), "presigned": writes signed before
//                                         the clock starts instead of by the signer threads
//   bench_engine clock RATE SECONDS [SPIN_US]
//                                         the floor of those gaps on this machine: a thread that
//                                         only waits for each arrival as the dispatcher does
//   bench_engine ceiling IP CONNECTIONS WINDOW RATE SECONDS
//                                         the engine's sender with signing done before the
//                                         clock starts (the writes of min_client), at RATE far
//                                         above the node's, at most WINDOW in flight: answered
//                                         calls a second and CPU per call, as min_client
//   bench_engine sign THREADS SECONDS     signing throughput: the library's Sign on one thread,
//                                         the library's Sign on THREADS threads at once (the
//                                         machine's own scaling), then the signer pool with
//                                         THREADS threads, each for SECONDS, three times
//                                         interleaved; medians and ratios to THREADS x one
//
// Output: one line of "name=value" figures, for measure/measure_bench.sh.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/keys.h"
#include "bench/schedule.h"
#include "bench/sender.h"
#include "bench/source.h"
#include "measure/presigned.h"
#include "report/model/recorder.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace {

const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::vector<common::crypto::PrivKeyPtr> Keys() { return bench::LoadKeys("", kKeyHex, 1, {}).keys; }

report::RatePlan Constant(double rate, double seconds) {
  report::RatePlan plan;
  plan.start_rate = rate;
  plan.stages = {{static_cast<int64_t>(seconds * 1e9), rate}};
  return plan;
}

// The send instants of a run: the time the dispatcher took just before starting each call (the
// send time it records).
class SendTimes {
 public:
  explicit SendTimes(size_t expected) { times_.reserve(expected); }
  void OnSent(int64_t sent_ns) {
    std::lock_guard<std::mutex> lock(mu_);
    times_.push_back(sent_ns);
  }
  std::vector<int64_t> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::vector<int64_t> times_;
};

struct GapFigures {
  double cv = 0;
  double p50_us = 0, p1_us = 0, p99_us = 0, max_us = 0;
};

GapFigures Gaps(const std::vector<int64_t>& t) {
  GapFigures f;
  if (t.size() < 3) return f;
  std::vector<double> gaps;
  gaps.reserve(t.size() - 1);
  double sum = 0, sum2 = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const double gap = static_cast<double>(t[i] - t[i - 1]);
    gaps.push_back(gap);
    sum += gap;
    sum2 += gap * gap;
  }
  const double n = static_cast<double>(gaps.size());
  const double mean = sum / n;
  f.cv = std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean;
  std::sort(gaps.begin(), gaps.end());
  auto at = [&](double q) { return gaps[static_cast<size_t>(q * (n - 1))] / 1e3; };
  f.p1_us = at(0.01);
  f.p50_us = at(0.5);
  f.p99_us = at(0.99);
  f.max_us = gaps.back() / 1e3;
  return f;
}

void PrintGaps(const GapFigures& g) {
  std::printf("gap_cv=%.4f gap_us_p1=%.1f gap_us_p50=%.1f gap_us_p99=%.1f gap_us_max=%.0f", g.cv,
              g.p1_us, g.p50_us, g.p99_us, g.max_us);
}

// The machine's floor for the gaps: a thread that does nothing but wait for each arrival as
// the dispatcher waits (same timer slack, same sleep and spin) and note the time.
int Clock(double rate, double seconds, int64_t spin_ns) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const report::RatePlan plan = Constant(rate, seconds);
  bench::Schedule schedule(plan, {}, 1);
  std::vector<int64_t> t;
  t.reserve(static_cast<size_t>(rate * seconds) + 1);
  const int64_t base = report::NowNs() + 100'000'000;
  std::atomic<bool> stop{false};
  while (std::optional<bench::Arrival> a = schedule.Next()) {
    bench::WaitUntil(base + a->due_ns, spin_ns, stop);
    t.push_back(report::NowNs());
  }
  std::printf("target=%.0f timer_only ", rate);
  PrintGaps(Gaps(t));
  std::printf("\n");
  return 0;
}

int Rate(const std::string& ip, double rate, double seconds, int64_t spin_ns, bool presigned) {
  // Signed before the clock starts.
  std::vector<std::string> writes;
  if (presigned) writes = bench_tools::PresignedBytes(30000);
  const auto start_wall = std::chrono::system_clock::now() + std::chrono::milliseconds(500);
  const int64_t start_mono = report::NowNs() + 500'000'000;
  report::Recorder recorder(start_wall, start_mono);
  const report::RatePlan plan = Constant(rate, seconds);
  SendTimes times(static_cast<size_t>(rate * seconds));
  // The writes signed as the run goes (as `chainperf bench norm`), or before it starts.
  std::unique_ptr<bench::NormSigners> signers;
  std::unique_ptr<bench::RequestSource> source;
  if (presigned) {
    source = std::make_unique<bench::FixedRequests>(std::move(writes));
  } else {
    const int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    signers = std::make_unique<bench::NormSigners>(bench::SignerSettings{plan, {}, 1, threads, 20},
                                                   Keys(), &recorder);
  }
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  const int n = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < n; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("chainperf.bench.channel", i);
    channels.push_back(
        grpc::CreateCustomChannel(ip + ":8802", grpc::InsecureChannelCredentials(), args));
  }
  bench::SenderSettings settings{
      {{"/types.grpcservice/SendTransaction", bench::ReplyKind::kReply}}, 20000, n, 20'000, {}};
  settings.spin_ns = spin_ns;
  settings.on_sent = [&times](int64_t sent_ns) { times.OnSent(sent_ns); };
  auto* sender = new bench::Sender(channels, settings, &recorder, nullptr);
  bench::Schedule schedule(plan, {}, 1);
  std::atomic<bool> stop{false};
  const int64_t end = sender->Run(&schedule, signers ? signers.get() : source.get(), stop);
  if (signers) signers->Stop();
  sender->Drain(end + 10'000'000'000, stop);
  const report::Run run = recorder.Finish(end);
  const std::vector<int64_t> t = times.Take();
  // The achieved rate: sends a second over the span from the first send to the last.
  const double span_s = t.size() > 1 ? (t.back() - t.front()) / 1e9 : 1;
  std::printf("target=%.0f sent=%llu achieved_ratio=%.4f ", rate,
              static_cast<unsigned long long>(run.counters.sent),
              (t.size() > 1 ? (t.size() - 1) / span_s : 0) / rate);
  PrintGaps(Gaps(t));
  std::printf(
      " late=%llu late_for_signing=%llu accepted=%llu failed=%llu lateness_p99_ms=%.3f "
      "response_p50_ms=%.3f\n",
      static_cast<unsigned long long>(run.counters.late),
      static_cast<unsigned long long>(run.counters.late_due_to_signing),
      static_cast<unsigned long long>(run.counters.accepted),
      static_cast<unsigned long long>(run.counters.failed), run.lateness.Percentile(0.99) / 1e6,
      run.response.Percentile(0.5) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}

// Writes signed a second by the library's Sign on this thread: one norm write, built as the
// signers build theirs, signed over and over (Sign replaces the signature).
double SignOneThread(double seconds, const common::crypto::PrivKey& key) {
  types::Transaction tx = types::NormWrite("abcdefghijabcdefghij", "abcdefghijabcdefghij", 1234567);
  const int64_t from = report::NowNs();
  const int64_t until = from + static_cast<int64_t>(seconds * 1e9);
  uint64_t n = 0;
  while (report::NowNs() < until) {
    for (int i = 0; i < 50; ++i, ++n) types::Sign(&tx, types::kNormSignType, key);
  }
  return n / ((report::NowNs() - from) / 1e9);
}

// The library's Sign on `threads` threads at once, each as SignOneThread: what the machine
// gives that many threads that do nothing else, the pool's overheads left out.
double SignParallel(int threads, double seconds, const common::crypto::PrivKey& key) {
  std::vector<double> rates(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] { rates[i] = SignOneThread(seconds, key); });
  }
  for (std::thread& t : workers) t.join();
  double sum = 0;
  for (double r : rates) sum += r;
  return sum;
}

// Writes signed a second by a signer pool of `threads`, taken as fast as they come.
double SignPool(int threads, double seconds) {
  report::Recorder recorder(std::chrono::system_clock::now(), report::NowNs());
  // A rate far above what signing can do, and a lookahead that never holds the signers back.
  report::RatePlan plan = Constant(10'000'000, seconds + 60);
  bench::NormSigners pool({plan, {}, 1, threads, 20, std::chrono::seconds(3600)}, Keys(),
                          &recorder);
  bench::Request r;
  const int64_t from = report::NowNs();
  const int64_t until = from + static_cast<int64_t>(seconds * 1e9);
  uint64_t seq = 0;
  while (report::NowNs() < until) {
    if (pool.TryTake(seq, &r)) {
      ++seq;
    } else {
      // As the sender does: no spinning on the signers' lock.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const double rate = seq / ((report::NowNs() - from) / 1e9);
  pool.Stop();
  return rate;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Ceiling(const std::string& ip, int connections, int window, double rate, double seconds) {
  bench::FixedRequests requests(bench_tools::PresignedBytes(30000));
  const auto start_wall = std::chrono::system_clock::now() + std::chrono::milliseconds(100);
  report::Recorder recorder(start_wall, report::NowNs() + 100'000'000);
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  for (int i = 0; i < connections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("chainperf.bench.channel", i);
    channels.push_back(
        grpc::CreateCustomChannel(ip + ":8802", grpc::InsecureChannelCredentials(), args));
  }
  const int pollers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  auto* sender =
      new bench::Sender(channels,
                        {{{"/types.grpcservice/SendTransaction", bench::ReplyKind::kReply}},
                         static_cast<uint64_t>(window),
                         pollers,
                         20'000,
                         {}},
                        &recorder, nullptr);
  bench::Schedule schedule(Constant(rate, seconds), {}, 1);
  std::atomic<bool> stop{false};
  const double cpu0 = CpuSeconds();
  const int64_t end = sender->Run(&schedule, &requests, stop);
  const double cpu = CpuSeconds() - cpu0;
  const report::Run run = recorder.Finish(end);
  const uint64_t answered = run.counters.accepted + run.counters.refused + run.counters.failed;
  std::printf("calls=%llu calls_per_s=%.0f cpu_us_per_call=%.2f dropped=%llu failed=%llu\n",
              static_cast<unsigned long long>(answered), answered / (end / 1e9),
              cpu / answered * 1e6, static_cast<unsigned long long>(run.counters.dropped),
              static_cast<unsigned long long>(run.counters.failed));
  std::fflush(stdout);
  std::_Exit(0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Sign(int threads, double seconds) {
  const auto keys = Keys();
  std::vector<double> one, parallel, pool;
  for (int round = 0; round < 3; ++round) {
    one.push_back(SignOneThread(seconds, *keys[0]));
    parallel.push_back(SignParallel(threads, seconds, *keys[0]));
    pool.push_back(SignPool(threads, seconds));
  }
  const double m1 = Median(one), mpar = Median(parallel), mp = Median(pool);
  std::printf(
      "sign_one_thread_per_s=%.0f threads=%d sign_parallel_per_s=%.0f pool_per_s=%.0f "
      "ratio_to_threads_x_one=%.3f parallel_ratio_to_threads_x_one=%.3f\n",
      m1, threads, mpar, mp, mp / (threads * m1), mpar / (threads * m1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 4 && a.size() <= 6 && a[0] == "rate") {
    return Rate(a[1], std::atof(a[2].c_str()), std::atof(a[3].c_str()),
                a.size() >= 5 ? std::atoll(a[4].c_str()) * 1000 : bench::SenderSettings{}.spin_ns,
                a.size() == 6 && a[5] == "presigned");
  }
  if (a.size() == 6 && a[0] == "ceiling") {
    return Ceiling(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), std::atof(a[4].c_str()),
                   std::atof(a[5].c_str()));
  }
  if ((a.size() == 3 || a.size() == 4) && a[0] == "clock") {
    return Clock(std::atof(a[1].c_str()), std::atof(a[2].c_str()),
                 a.size() == 4 ? std::atoll(a[3].c_str()) * 1000 : bench::SenderSettings{}.spin_ns);
  }
  if (a.size() == 3 && a[0] == "sign")
    return Sign(std::atoi(a[1].c_str()), std::atof(a[2].c_str()));
  std::fprintf(stderr,
               "usage: bench_engine rate IP RATE SECONDS [SPIN_US [presigned]] | clock RATE "
               "SECONDS [SPIN_US] | ceiling IP CONNECTIONS WINDOW RATE SECONDS | sign THREADS "
               "SECONDS\n");
  return 2;
}
