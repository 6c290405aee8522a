// Whether bench's sender holds a rate over one transport: the Sender, the recorder and the
// transport exactly as `chainperf bench norm` runs them, with the writes signed before the
// clock starts (the pre-signed writes of min_client), so that the figures are the sending
// path's alone.
//
//   transport_hold IP RATE SECONDS lean|grpc [SPIN_US]
//       sends at RATE for SECONDS (connections and event loops or pollers: one per processor)
//       and prints one line: offered, sent, sent_ratio, late_ratio (sends over 1 ms late),
//       response_p99_ms, failed, cpu_us_per_sent (the process's CPU from the first send to the
//       last answer, over the sends) and held=1 when sent_ratio >= 0.99, late_ratio <= 0.01,
//       response p99 < 10 ms and nothing failed
//   transport_hold request FILE
//       writes the first of those writes as a gRPC request body (5-byte prefix and message), for
//       h2load -d FILE
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/schedule.h"
#include "bench/sender.h"
#include "bench/source.h"
#include "client/node.h"
#include "measure/presigned.h"
#include "report/model/recorder.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Request(const std::string& path) {
  const std::string message = bench_tools::PresignedBytes(1).at(0);
  std::string framed(5, '\0');
  const auto n = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) framed[1 + i] = static_cast<char>(n >> (24 - 8 * i));
  std::ofstream(path, std::ios::binary) << framed << message;
  return 0;
}

int Hold(const std::string& ip, double rate, double seconds, const std::string& transport,
         int64_t spin_ns) {
  mallopt(M_ARENA_MAX, 1);  // as tool::Bench
  bench::FixedRequests requests(bench_tools::PresignedBytes(30000));
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const auto start_wall = std::chrono::system_clock::now() + std::chrono::milliseconds(300);
  report::Recorder recorder(start_wall, report::NowNs() + 300'000'000);
  bench::SenderSettings settings;
  settings.routes = {{"/types.grpcservice/SendTransaction"}};
  settings.pollers = processors;
  settings.spin_ns = spin_ns;
  bench::Sender* sender = nullptr;  // never destroyed, as in bench: calls may be in flight
  const std::string target = client::DialTarget(ip);
  if (transport == "lean") {
    sender = new bench::Sender(
        [&](bench::AnswerFn answered) {
          return bench::NewLeanTransport(target, bench::MethodsOf(settings.routes), processors,
                                         std::move(answered));
        },
        settings, &recorder, nullptr);
  } else {
    std::vector<std::shared_ptr<grpc::Channel>> channels;
    for (int i = 0; i < processors; ++i) {
      channels.push_back(client::NewChannel(target, client::Connection::Sender(i)));
    }
    sender = new bench::Sender(channels, settings, &recorder, nullptr);
  }
  report::RatePlan plan;
  plan.start_rate = rate;
  plan.stages = {{static_cast<int64_t>(seconds * 1e9), rate}};
  bench::Schedule schedule(plan, {}, 1);
  std::atomic<bool> stop{false};
  recorder.StartFolding();
  const double cpu0 = CpuSeconds();
  const int64_t end = sender->Run(&schedule, &requests, stop);
  sender->Drain(end + 5'000'000'000, stop);
  const double cpu = CpuSeconds() - cpu0;
  const report::Run run = recorder.Finish(recorder.Now());
  const report::Counters& c = run.counters;
  const double sent_ratio = c.offered ? static_cast<double>(c.sent) / c.offered : 0;
  const double late_ratio = c.sent ? static_cast<double>(c.late) / c.sent : 1;
  const double p99_ms = run.response.Percentile(0.99) / 1e6;
  const bool held = sent_ratio >= 0.99 && late_ratio <= 0.01 && p99_ms < 10 && c.failed == 0 &&
                    c.unanswered == 0;
  std::printf(
      "transport=%s rate=%.0f offered=%llu sent=%llu dropped=%llu sent_ratio=%.4f "
      "late_ratio=%.4f response_p99_ms=%.3f failed=%llu unanswered=%llu cpu_us_per_sent=%.2f "
      "held=%d\n",
      transport.c_str(), rate, static_cast<unsigned long long>(c.offered),
      static_cast<unsigned long long>(c.sent), static_cast<unsigned long long>(c.dropped),
      sent_ratio, late_ratio, p99_ms,
      static_cast<unsigned long long>(c.failed), static_cast<unsigned long long>(c.unanswered),
      c.sent ? cpu / c.sent * 1e6 : 0, held ? 1 : 0);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "request") return Request(a[1]);
  if ((a.size() == 4 || a.size() == 5) && (a[3] == "lean" || a[3] == "grpc")) {
    return Hold(a[0], std::atof(a[1].c_str()), std::atof(a[2].c_str()), a[3],
                a.size() == 5 ? std::atoll(a[4].c_str()) * 1000 : bench::SenderSettings{}.spin_ns);
  }
  std::fprintf(stderr,
               "usage: transport_hold IP RATE SECONDS lean|grpc [SPIN_US] | request FILE\n");
  return 2;
}
