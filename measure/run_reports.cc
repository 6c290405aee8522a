// Writes synthetic reports of whole bench runs, for measuring `chainperf compare` and the
// report pages of long runs:
//   run_reports DIR PREFIX COUNT SECONDS RATE [FACTOR]
// writes DIR/PREFIX<k>.json for k in 1..COUNT, each a run of SECONDS seconds at RATE calls a
// second, every call answered and committed, its response, service and commit times drawn from
// log-normal distributions (about 1 ms, 0.8 ms and 1 s) and multiplied by FACTOR (1), each run
// with a seed of its own and a factor of its own about 2% apart (as real runs differ), so the
// per-second histograms hold as many buckets as a real run's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "report/files/run_json.h"
#include "report/model/run.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: run_reports DIR PREFIX COUNT SECONDS RATE [FACTOR]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string prefix = argv[2];
  const int count = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  const int rate = std::atoi(argv[5]);
  const double factor = argc == 7 ? std::atof(argv[6]) : 1;
  for (int k = 1; k <= count; ++k) {
    std::mt19937_64 rng(std::hash<std::string>()(prefix) + k);
    const double run_factor = factor * std::exp(0.02 * std::normal_distribution<double>()(rng));
    std::lognormal_distribution<double> response(std::log(1e6), 0.5), service(std::log(8e5), 0.4),
        commit(std::log(1e9), 0.3);
    report::Run r;
    r.command = "bench";
    r.workload = "norm";
    r.node = "127.0.0.1";
    r.arguments = {"--rate", std::to_string(rate), "--duration", std::to_string(seconds) + "s"};
    r.plan = report::RatePlan::Constant(rate, int64_t{seconds} * 1'000'000'000);
    r.commit_tracking = true;
    const int64_t start_s = 1'700'000'000 + k * 10'000;
    r.start = std::chrono::system_clock::time_point(std::chrono::seconds(start_s));
    r.end = r.start + std::chrono::seconds(seconds);
    r.wall_s = r.active_s = seconds;
    for (int s = 0; s < seconds; ++s) {
      report::Histogram resp, serv, comm;
      for (int i = 0; i < rate; ++i) {
        resp.Record(static_cast<int64_t>(run_factor * response(rng)));
        serv.Record(static_cast<int64_t>(run_factor * service(rng)));
        comm.Record(static_cast<int64_t>(commit(rng)));
      }
      r.response.Merge(resp);
      r.service.Merge(serv);
      r.commit.Merge(comm);
      report::Second sec;
      sec.unix_s = start_s + s;
      sec.offered = sec.sent = sec.accepted = sec.committed = static_cast<uint64_t>(rate);
      sec.response = report::SparseHistogram::Of(resp);
      sec.service = report::SparseHistogram::Of(serv);
      sec.commit = report::SparseHistogram::Of(comm);
      r.series.push_back(std::move(sec));
    }
    r.counters.offered = r.counters.sent = r.counters.accepted = r.counters.committed =
        static_cast<uint64_t>(rate) * seconds;
    std::ofstream(dir + "/" + prefix + std::to_string(k) + ".json") << report::RunJson(r, true);
  }
  return 0;
}
