/*
 * Works on run figures as plain values: it adds them up, orders and caps their lists, and derives
 * names, totals and per-key views. The adding functions walk the field tables of the header, so a
 * field listed there is added without a change here. Merge builds on the AddCounts for seconds,
 * and MergeKeyed on the one for counters. Nothing here locks or keeps state between calls.
 */
#include "report/model/run.h"

#include <algorithm>
#include <utility>

#include "common/status_code.h"
#include "report/model/catalogue.h"

namespace report {

std::string_view StatusCodeName(int code) {
  if (code < 0 || code >= kStatusCodes) return kOtherText;
  return common::StatusCodeName(code);
}

std::string_view CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out; while it is a UTF-8 continuation byte, the cut moves back.
  // With max 200, 199 letters and a two-byte "é", text[200] is a continuation byte, so n becomes
  // 199 and the whole "é" goes.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void SortRefusals(std::vector<RefusalCount>* refusals) {
  std::vector<RefusalCount>& r = *refusals;
  uint64_t other = 0;
  // Entries already under kOtherText leave the list before the sort, so they neither compete by
  // count nor use up one of the kMaxRefusalTexts places.
  std::erase_if(r, [&](const RefusalCount& c) {
    if (c.text != kOtherText) return false;
    other += c.count;
    return true;
  });
  std::stable_sort(r.begin(), r.end(),
                   [](const RefusalCount& a, const RefusalCount& b) { return a.count > b.count; });
  while (r.size() > kMaxRefusalTexts) {
    other += r.back().count;
    r.pop_back();
  }
  if (other > 0) r.push_back({std::string(kOtherText), other});
}

double RatePlan::ExpectedArrivals() const {
  double total = 0;
  double from = start_rate;
  for (const RateStage& s : stages) {
    // The area of a trapezoid: from 0 to 100 a second over 10 s gives 500 arrivals. A stage of
    // duration 0 adds nothing but still moves `from`.
    total += (from + s.target) / 2 * (static_cast<double>(s.duration_ns) / 1e9);
    from = s.target;
  }
  return total;
}

void AddCounts(Counters* to, const Counters& c) {
  for (const CounterField& f : kCounterFields) to->*f.member += c.*f.member;
  for (size_t i = 0; i < c.failed_by_code.size(); ++i) to->failed_by_code[i] += c.failed_by_code[i];
}

std::vector<FailureCount> Failures(const Counters& counters) {
  std::vector<FailureCount> out;
  for (int code = 0; code < kStatusSlots; ++code) {
    if (counters.failed_by_code[code] == 0) continue;
    out.push_back({code, StatusCodeName(code), counters.failed_by_code[code]});
  }
  // `out` was filled in ascending code order, which the stable sort keeps among equal counts.
  std::stable_sort(out.begin(), out.end(),
                   [](const FailureCount& a, const FailureCount& b) { return a.count > b.count; });
  return out;
}

bool Second::Empty() const {
  for (const SecondCountField& f : kSecondCountFields) {
    if (this->*f.member != 0) return false;
  }
  return true;
}

void MergeKeyed(std::vector<KeyedFigures>* to, const std::vector<KeyedFigures>& from) {
  for (const KeyedFigures& k : from) {
    auto it = std::find_if(to->begin(), to->end(),
                           [&](const KeyedFigures& t) { return t.key == k.key; });
    if (it == to->end()) {
      to->push_back(k);
      continue;
    }
    AddCounts(&it->figures.counters, k.figures.counters);
    for (const LatencyField& f : kLatencies) (it->figures.*f.member).Merge(k.figures.*f.member);
  }
}

Run KeyedRun(const Run& run, const KeyedFigures& keyed, const KeyedDimension& dimension) {
  Run out;
  // Must come before commit_tracking is set, since it overwrites that field too.
  out.setup() = run.setup();
  out.commit_tracking = run.commit_tracking && KeepsCommits(dimension, keyed);
  out.start = run.start;
  out.end = run.end;
  out.active_s = run.active_s;
  out.wall_s = run.wall_s;
  static_cast<Figures&>(out) = keyed.figures;
  return out;
}

void AddCounts(Second* to, const Second& s) {
  for (size_t i = 0; i < kSecondCountsAdded; ++i) {
    to->*kSecondCountFields[i].member += s.*kSecondCountFields[i].member;
  }
}

void AddCounts(Counters* to, const Second& s) {
  for (size_t i = 0; i < kSecondCountsAdded; ++i) {
    const SecondCountField& f = kSecondCountFields[i];
    for (const CounterField& c : kCounterFields) {
      // in_flight lies outside the loop's bound.
      if (c.name == f.name) to->*c.member += s.*f.member;
    }
  }
}

void Merge(Second* to, const Second& s) {
  // `to` keeps its own unix_s; matching seconds is up to the caller.
  AddCounts(to, s);
  to->in_flight += s.in_flight;
  for (const SecondHistogramField& f : kSecondHistogramFields) (to->*f.member).Merge(s.*f.member);
}

std::string_view LoopName(Loop loop) { return loop == Loop::kOpen ? "open" : "closed"; }

std::vector<std::string> RedactPrivateKey(
    std::vector<std::string> args, size_t index,
    const std::function<std::optional<std::string>(std::string_view priv)>& public_key_of) {
  if (index >= args.size()) return args;
  // An empty function counts as giving no public key.
  std::optional<std::string> pub = public_key_of ? public_key_of(args[index]) : std::nullopt;
  args[index] = pub ? std::move(*pub) : std::string("(private key)");
  return args;
}

}  // namespace report
