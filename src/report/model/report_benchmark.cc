// The cost of recording: what every call of a load run pays.
#include <benchmark/benchmark.h>

#include "report/model/recorder.h"

namespace report {
namespace {

// One closed-loop call with a latency that moves across buckets, as real ones do, answered
// now, while the folder takes the seconds behind (so the per-second slots turn over).
void BM_Call(benchmark::State& state) {
  static Recorder* recorder = nullptr;
  if (state.thread_index() == 0) {
    recorder = new Recorder();
    recorder->StartFolding();
  }
  int64_t latency = 1'000'000 + state.thread_index();
  for (auto _ : state) {
    const int64_t t = recorder->Now();
    recorder->Call(Outcome::kAccepted, 0, "", t - latency - 20'000, t - latency, t);
    latency = latency * 1103515245 % 50'000'000 + 100'000;
  }
  if (state.thread_index() == 0) {
    benchmark::DoNotOptimize(recorder->Snapshot().counters.calls());
    delete recorder;
  }
}
BENCHMARK(BM_Call)->Threads(1)->Threads(2);

// The events of one open-loop call: offered, sent, answered.
void BM_OpenLoopCall(benchmark::State& state) {
  Recorder recorder;
  recorder.StartFolding();
  for (auto _ : state) {
    const int64_t t = recorder.Now();
    recorder.Offered(t);
    recorder.Sent(t, t + 5'000, false);
    recorder.Answered(Outcome::kAccepted, 0, "", t, t + 5'000, t + 2'000'000);
  }
}

// An event for a second the ring has no room for (a folder far behind): the locked map.
void BM_LateSecond(benchmark::State& state) {
  Recorder recorder;
  int64_t t = 0;
  for (int64_t s = 0; s < Recorder::kSlots; ++s) recorder.Offered(s * 1'000'000'000);
  for (auto _ : state) {
    recorder.Answered(Outcome::kAccepted, 0, "", t, t, t + 1'000'000);
    t = (t + 1'000'000) % 10'000'000'000 + int64_t{Recorder::kSlots} * 1'000'000'000;
  }
}
BENCHMARK(BM_LateSecond);
BENCHMARK(BM_OpenLoopCall);

void BM_Failed(benchmark::State& state) {
  Recorder recorder;
  for (auto _ : state) recorder.Answered(Outcome::kFailed, 14, "", 0, 0, 2'000'000);
}
BENCHMARK(BM_Failed);

// A refused call takes the lock of the refusal texts.
void BM_Refused(benchmark::State& state) {
  Recorder recorder;
  for (auto _ : state) recorder.Answered(Outcome::kRefused, 0, "ErrTxFeeTooLow", 0, 0, 2'000'000);
}
BENCHMARK(BM_Refused);

void BM_Signed(benchmark::State& state) {
  Recorder recorder;
  for (auto _ : state) recorder.Signed(85'000);
}
BENCHMARK(BM_Signed);

// What a progress line or a scrape pays once per interval.
void BM_Snapshot(benchmark::State& state) {
  Recorder recorder;
  recorder.Call(Outcome::kAccepted, 0, "", 0, 0, 1'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(recorder.Snapshot());
}
BENCHMARK(BM_Snapshot);

// What the folder pays once a second: four threads' slots of one busy second.
void BM_FoldSecond(benchmark::State& state) {
  Recorder recorder;
  int64_t s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1000; ++i) {
      recorder.Call(Outcome::kAccepted, 0, "", s, s, s + 1'000'000 + i * 1000);
    }
    state.ResumeTiming();
    s += 1'000'000'000;
    recorder.FoldSeconds(s);
  }
}
BENCHMARK(BM_FoldSecond);

}  // namespace
}  // namespace report

BENCHMARK_MAIN();
