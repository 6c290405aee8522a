// Heap bytes the per-second series of a `bench` run holds, built as the recorder builds it
// (each second's histograms made sparse and folded into a map keyed by the second):
//   series_memory [SECONDS (600)] [RATE (1000)]
// Response, service and commit times are drawn from log-normal distributions (about 1 ms,
// 0.8 ms and 1 s), as measure/shard_reports draws them. Prints the heap bytes a second and the
// growth from a 1-minute to a 10-minute run on top of BASE_MIB (25, a 1-minute run's peak).
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "report/model/run.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 1000;
  const double base_mib = std::getenv("BASE_MIB") ? std::atof(std::getenv("BASE_MIB")) : 25;
  std::mt19937_64 rng(1);
  std::lognormal_distribution<double> response(std::log(1e6), 0.5), service(std::log(8e5), 0.4),
      commit(std::log(1e9), 0.3);
  const size_t before = mallinfo2().uordblks;
  std::map<int64_t, report::Second> series;
  size_t buckets = 0;
  for (int s = 0; s < seconds; ++s) {
    report::Histogram resp, serv, comm;
    for (int k = 0; k < rate; ++k) {
      resp.Record(static_cast<int64_t>(response(rng)));
      serv.Record(static_cast<int64_t>(service(rng)));
      comm.Record(static_cast<int64_t>(commit(rng)));
    }
    report::Second& to = series[s];
    to.unix_s = s;
    to.response.Merge(report::SparseHistogram::Of(resp));
    to.service.Merge(report::SparseHistogram::Of(serv));
    to.commit.Merge(report::SparseHistogram::Of(comm));
    for (const report::SparseHistogram* h : {&to.response, &to.service, &to.commit}) {
      for ([[maybe_unused]] const auto& b : h->buckets) ++buckets;
    }
  }
  const double per_second = static_cast<double>(mallinfo2().uordblks - before) / seconds;
  const double mib_1 = base_mib, mib_10 = base_mib + per_second * 540 / (1 << 20);
  std::printf(
      "series of %d s at %d/s: %.1f buckets a second, %.0f heap bytes a second (%.1f a bucket); "
      "projected peak RSS: 1 min %.1f MiB, 10 min %.1f MiB, ratio %.3f\n",
      seconds, rate, static_cast<double>(buckets) / seconds, per_second,
      per_second * seconds / static_cast<double>(buckets), mib_1, mib_10, mib_10 / mib_1);
  return 0;
}
