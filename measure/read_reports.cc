// Reads bench reports as `chainperf merge` does, with one of the report readers, and prints
// what it took: read_reports READER FILE...
// READER is "pull" (JsonPull streaming the file through its buffer) or "sax" (the file read
// whole, then nlohmann's SAX parser). Each record is dropped once read, as a merge folds each
// one into its total, so the peak memory is the process's base plus what reading one report
// takes. Prints "READER files seconds buckets wall_s maxrss_kib"; seconds and buckets (of the
// per-second series) tell that both readers read the same records.
// measure/measure_read.sh runs it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "measure/bench_json_sax.h"
#include "report/files/run_json.h"

int main(int argc, char** argv) {
  using Reader = common::Result<report::Run> (*)(const std::string&);
  const struct {
    const char* name;
    Reader read;
  } kReaders[] = {{"pull", report::ReadRunReport}, {"sax", measure::ReadBenchReportSax}};
  Reader read = nullptr;
  for (const auto& r : kReaders) {
    if (argc > 1 && std::strcmp(argv[1], r.name) == 0) read = r.read;
  }
  if (read == nullptr) {
    std::fprintf(stderr, "usage: read_reports pull|sax FILE...\n");
    return 2;
  }
  uint64_t seconds = 0, buckets = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 2; i < argc; ++i) {
    const common::Result<report::Run> run = read(argv[i]);
    if (run.err) {
      std::fprintf(stderr, "%s\n", run.err.str().c_str());
      return 1;
    }
    seconds += run.value.series.size();
    for (const report::Second& s : run.value.series) {
      for (const report::SparseHistogram* h : {&s.response, &s.service, &s.commit}) {
        for ([[maybe_unused]] const auto& b : h->buckets) ++buckets;
      }
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds_of = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  std::printf("%s %d %llu %llu %.3f %.3f %ld\n", argv[1], argc - 2,
              static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(buckets),
              wall.count(), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
              usage.ru_maxrss);
  return 0;
}
