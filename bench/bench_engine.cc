// Figures of the bench engine on this machine, against a node given on the command line:
//
//   bench_engine rate IP RATE SECONDS     the engine sends norm writes at RATE for SECONDS and
//                                         prints the achieved rate over the target and the
//                                         coefficient of variation of the gaps between sends
//   bench_engine ceiling IP CONNECTIONS WINDOW RATE SECONDS
//                                         the engine's sender with signing done before the
//                                         clock starts (the writes of min_client), at RATE far
//                                         above the node's, at most WINDOW in flight: answered
//                                         calls a second and CPU per call, as min_client
//   bench_engine sign THREADS SECONDS     signing throughput: the library's Sign on one thread,
//                                         then the signer pool with THREADS threads, each for
//                                         SECONDS, three times interleaved; medians and ratio
//
// Output: one line of "name=value" figures, for bench/measure_bench.sh.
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
#include "bench/presigned.h"
#include "bench/recorder.h"
#include "bench/schedule.h"
#include "bench/sender.h"
#include "bench/source.h"
#include "report/recorder.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace {

const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::vector<common::crypto::PrivKeyPtr> Keys() {
  return bench::LoadKeys("", kKeyHex, 1, {}).keys;
}

report::RatePlan Constant(double rate, double seconds) {
  report::RatePlan plan;
  plan.start_rate = rate;
  plan.stages = {{static_cast<int64_t>(seconds * 1e9), rate}};
  return plan;
}

// Keeps the send times the engine reports.
class SendTimes final : public bench::Observer {
 public:
  explicit SendTimes(size_t expected) { times_.reserve(expected); }
  void OnSent(int64_t /*lateness_ns*/) override {
    std::lock_guard<std::mutex> lock(mu_);
    times_.push_back(report::NowNs());
  }
  std::vector<int64_t> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::vector<int64_t> times_;
};

int Rate(const std::string& ip, double rate, double seconds) {
  const auto start_wall = std::chrono::system_clock::now() + std::chrono::milliseconds(500);
  const int64_t start_mono = report::NowNs() + 500'000'000;
  bench::Recorder recorder(start_wall, start_mono);
  SendTimes times(static_cast<size_t>(rate * seconds));
  recorder.SetObserver(&times);
  const report::RatePlan plan = Constant(rate, seconds);
  bench::NormSigners signers({plan, {}, 1, std::max(1, static_cast<int>(
                                                           std::thread::hardware_concurrency()) - 1),
                              20},
                             Keys(), &recorder);
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  const int n = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < n; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("chainperf.bench.channel", i);
    channels.push_back(
        grpc::CreateCustomChannel(ip + ":8802", grpc::InsecureChannelCredentials(), args));
  }
  auto* sender = new bench::Sender(channels, {"/types.grpcservice/SendTransaction",
                                              bench::ReplyKind::kReply, 20000, n},
                                   &recorder, nullptr);
  bench::Schedule schedule(plan, {}, 1);
  std::atomic<bool> stop{false};
  const int64_t end = sender->Run(&schedule, &signers, stop);
  signers.Stop();
  sender->Drain(end + 10'000'000'000, stop);
  const report::BenchRecord run = recorder.Finish(end, 0);
  const std::vector<int64_t> t = times.Take();
  double sum = 0, sum2 = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    const double gap = static_cast<double>(t[i] - t[i - 1]);
    sum += gap;
    sum2 += gap * gap;
  }
  const double gaps = static_cast<double>(t.size() > 1 ? t.size() - 1 : 1);
  const double mean = sum / gaps;
  const double cv = std::sqrt(std::max(0.0, sum2 / gaps - mean * mean)) / mean;
  // The achieved rate: sends a second over the span from the first send to the last.
  const double span_s = t.size() > 1 ? (t.back() - t.front()) / 1e9 : 1;
  std::printf(
      "target=%.0f sent=%llu achieved_ratio=%.4f gap_cv=%.4f late=%llu late_for_signing=%llu "
      "accepted=%llu failed=%llu lateness_p99_ms=%.3f response_p50_ms=%.3f\n",
      rate, static_cast<unsigned long long>(run.counters.sent),
      (t.size() > 1 ? (t.size() - 1) / span_s : 0) / rate, cv,
      static_cast<unsigned long long>(run.counters.late),
      static_cast<unsigned long long>(run.counters.late_due_to_signing),
      static_cast<unsigned long long>(run.counters.accepted),
      static_cast<unsigned long long>(run.counters.failed),
      run.lateness.Percentile(0.99) / 1e6, run.response.Percentile(0.5) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}

// Writes signed a second by the library's Sign on this thread, building each write as the
// signers do.
double SignOneThread(double seconds, const common::crypto::PrivKey& key) {
  const int64_t until = report::NowNs() + static_cast<int64_t>(seconds * 1e9);
  const int64_t from = report::NowNs();
  uint64_t n = 0;
  std::string sink;
  while (report::NowNs() < until) {
    for (int i = 0; i < 50; ++i, ++n) {
      types::Transaction tx = types::NormWrite("abcdefghijabcdefghij", "abcdefghijabcdefghij",
                                               static_cast<int64_t>(n));
      types::Sign(&tx, types::kNormSignType, key);
      sink = types::Encode(tx);
    }
  }
  return n / ((report::NowNs() - from) / 1e9);
}

// Writes signed a second by a signer pool of `threads`, taken as fast as they come.
double SignPool(int threads, double seconds) {
  bench::Recorder recorder(std::chrono::system_clock::now(), report::NowNs());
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
  bench::Recorder recorder(start_wall, report::NowNs() + 100'000'000);
  std::vector<std::shared_ptr<grpc::Channel>> channels;
  for (int i = 0; i < connections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("chainperf.bench.channel", i);
    channels.push_back(
        grpc::CreateCustomChannel(ip + ":8802", grpc::InsecureChannelCredentials(), args));
  }
  const int pollers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  auto* sender = new bench::Sender(
      channels,
      {"/types.grpcservice/SendTransaction", bench::ReplyKind::kReply,
       static_cast<uint64_t>(window), pollers},
      &recorder, nullptr);
  bench::Schedule schedule(Constant(rate, seconds), {}, 1);
  std::atomic<bool> stop{false};
  const double cpu0 = CpuSeconds();
  const int64_t end = sender->Run(&schedule, &requests, stop);
  const double cpu = CpuSeconds() - cpu0;
  const report::BenchRecord run = recorder.Finish(end, 0);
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
  std::vector<double> one, pool;
  for (int round = 0; round < 3; ++round) {
    one.push_back(SignOneThread(seconds, *keys[0]));
    pool.push_back(SignPool(threads, seconds));
  }
  const double m1 = Median(one), mp = Median(pool);
  std::printf("sign_one_thread_per_s=%.0f pool_threads=%d pool_per_s=%.0f ratio_to_threads_x_one=%.3f\n",
              m1, threads, mp, mp / (threads * m1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "rate") return Rate(a[1], std::atof(a[2].c_str()), std::atof(a[3].c_str()));
  if (a.size() == 6 && a[0] == "ceiling") {
    return Ceiling(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                   std::atof(a[4].c_str()), std::atof(a[5].c_str()));
  }
  if (a.size() == 3 && a[0] == "sign") return Sign(std::atoi(a[1].c_str()), std::atof(a[2].c_str()));
  std::fprintf(stderr, "usage: bench_engine rate IP RATE SECONDS | sign THREADS SECONDS\n");
  return 2;
}
