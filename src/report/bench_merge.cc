/*
 * Reads bench reports back into records and adds up the shards of one run. ReadBenchReport parses
 * a file and hands the document to BenchRecordFromJson, which takes the fields out through one
 * Reader: its first error sticks, later lookups return null, and the error is tested before a
 * record is returned. BenchMerger makes the first record its base, checks each later one against
 * it and adds it in; Result and Warnings then describe the whole. Histograms are merged bucket by
 * bucket with their counts, so percentiles come from the values of all shards and not from
 * averaged percentiles.
 */
#include "report/bench_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "report/format.h"

namespace report {
namespace {

using Json = nlohmann::json;

// Reads fields of a document, keeping the first thing that is wrong as "at PATH: what".
class Reader {
 public:
  // The empty text stands for no error, which works because Fail always writes a text that begins
  // with "at ".
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The gate of each read. After a failure it returns null, so callers can ask for field after
  // field and test ok() once at the end. The pointer leads into obj and is valid only as long as
  // that document.
  const Json* Field(const Json& obj, std::string_view key, std::string_view where) {
    if (!ok()) return nullptr;
    if (!obj.is_object()) return Fail(where, "is not an object");
    const auto it = obj.find(key);
    if (it == obj.end()) return Fail(where, "has no \"" + std::string(key) + "\"");
    return &*it;
  }

  // Accepts both ways the library holds a whole number, signed and unsigned; -1 and 1.0 are
  // refused. On an error *out keeps its value.
  void Get(const Json& obj, std::string_view key, std::string_view where, uint64_t* out) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return;
    // Written by this program a count is unsigned; by hand, a non-negative integer.
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<int64_t>() >= 0)) {
      return void(Wrong(where, key, "a count"));
    }
    *out = v->get<uint64_t>();
  }
  void Get(const Json& obj, std::string_view key, std::string_view where, int64_t* out) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return;
    if (!v->is_number_integer()) return void(Wrong(where, key, "an integer"));
    *out = v->get<int64_t>();
  }
  // Reads 64 bits first, so that 3000000000 is refused and not narrowed. If that read fails, v is
  // still 0 and *out becomes 0, unlike in the other overloads, which leave *out alone; callers
  // must look at ok() before they use the value.
  void Get(const Json& obj, std::string_view key, std::string_view where, int* out) {
    int64_t v = 0;
    Get(obj, key, where, &v);
    if (ok() && (v < INT32_MIN || v > INT32_MAX)) return void(Wrong(where, key, "a small integer"));
    *out = static_cast<int>(v);
  }
  // Whole numbers are accepted too: a rate written as 1500 reads as 1500.0.
  void Get(const Json& obj, std::string_view key, std::string_view where, double* out) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return;
    if (!v->is_number()) return void(Wrong(where, key, "a number"));
    *out = v->get<double>();
  }
  void Get(const Json& obj, std::string_view key, std::string_view where, bool* out) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return;
    if (!v->is_boolean()) return void(Wrong(where, key, "true or false"));
    *out = v->get<bool>();
  }
  void Get(const Json& obj, std::string_view key, std::string_view where, std::string* out) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return;
    if (!v->is_string()) return void(Wrong(where, key, "a text"));
    *out = v->get<std::string>();
  }
  // Null means an error; an empty list is valid and gives a pointer to it.
  const Json* Array(const Json& obj, std::string_view key, std::string_view where) {
    const Json* v = Field(obj, key, where);
    if (v == nullptr) return nullptr;
    if (!v->is_array()) return Wrong(where, key, "a list");
    return v;
  }

  // Keeps the first error only, since those after it may just follow from it. Returns null so that
  // a function returning a pointer can report and leave in one statement. A missing key in the
  // counters gives: at counters: has no "sent".
  std::nullptr_t Fail(std::string_view where, const std::string& what) {
    if (ok()) error_ = "at " + std::string(where.empty() ? "the top" : where) + ": " + what;
    return nullptr;
  }

 private:
  std::nullptr_t Wrong(std::string_view where, std::string_view key, std::string_view want) {
    return Fail(where, "\"" + std::string(key) + "\" is not " + std::string(want));
  }

  std::string error_;
};

// Top-level histograms list their buckets as {"index", ..., "count"}, the per-second ones as
// [index, count] pairs.
void ReadHistogram(Reader& r, const Json& obj, const std::string& where, Histogram* out) {
  // The result is stored only at the very end, so after an error *out is unchanged and the reason
  // is in r.
  uint64_t count = 0, sum = 0;
  int64_t min = 0, max = 0;
  r.Get(obj, "count", where, &count);
  r.Get(obj, "sum_ns", where, &sum);
  r.Get(obj, "min_ns", where, &min);
  r.Get(obj, "max_ns", where, &max);
  const Json* buckets = r.Array(obj, "buckets", where);
  if (buckets == nullptr) return;
  std::vector<std::pair<int, uint64_t>> parts;
  parts.reserve(buckets->size());
  uint64_t total = 0;
  for (const Json& b : *buckets) {
    if (!b.is_array() && !b.is_object()) {
      r.Fail(where, "a bucket is neither [index, count] nor {\"index\", \"count\"}");
      return;
    }
    if (b.is_array()) {
      if (b.size() != 2 || !b[0].is_number_unsigned() || !b[1].is_number_unsigned()) {
        r.Fail(where, "a bucket is not a pair [index, count]");
        return;
      }
      // Held to INT32_MAX before the cast, so that a huge index cannot wrap round to a plausible
      // one: 5000000000 becomes 2147483647 and not 705032704.
      parts.emplace_back(static_cast<int>(std::min<uint64_t>(b[0].get<uint64_t>(), INT32_MAX)),
                         b[1].get<uint64_t>());
    } else {
      int index = 0;
      uint64_t c = 0;
      // The bounds written beside the index are not read; the index alone names the bucket.
      r.Get(b, "index", where + ".buckets", &index);
      r.Get(b, "count", where + ".buckets", &c);
      parts.emplace_back(index, c);
    }
    if (!r.ok()) return;
    // Compares the entry just added with the one before it. Equal indexes are refused too, so no
    // bucket can be listed twice.
    if (parts.size() > 1 && parts.back().first <= parts[parts.size() - 2].first) {
      r.Fail(where, "the buckets are not in ascending order");
      return;
    }
    total += parts.back().second;
  }
  std::optional<Histogram> h = Histogram::FromParts(parts, sum, min, max);
  // FromParts is not given the count, so it is compared here: buckets holding 2 and 3 values with
  // a count of 6 are refused.
  if (!h || total != count) {
    r.Fail(where, "the buckets, count, sum, min and max do not make a histogram");
    return;
  }
  *out = std::move(*h);
}

// Goes through the full histogram, so that the per-second form passes the same checks as the
// top-level one.
void ReadSparse(Reader& r, const Json& obj, const std::string& where, SparseHistogram* out) {
  Histogram h;
  ReadHistogram(r, obj, where, &h);
  if (r.ok()) *out = SparseHistogram::Of(h);
}

// The inverse of the writer's UnixNs, as far as the clock's tick allows: with microsecond ticks,
// 1,999 ns becomes 1 us.
std::chrono::system_clock::time_point TimeOf(int64_t unix_ns) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(unix_ns)));
}

void ReadCounters(Reader& r, const Json& doc, BenchRecord* run) {
  const Json* c = r.Field(doc, "counters", "");
  if (c == nullptr) return;
  BenchCounters& k = run->counters;
  const std::pair<const char*, uint64_t*> fields[] = {
      {"offered", &k.offered},
      {"sent", &k.sent},
      {"dropped", &k.dropped},
      {"accepted", &k.accepted},
      {"refused", &k.refused},
      {"failed", &k.failed},
      {"unanswered", &k.unanswered},
      {"late", &k.late},
      {"late_due_to_signing", &k.late_due_to_signing},
      {"committed", &k.committed},
      {"not_committed", &k.not_committed}};
  // No test is needed inside the loop: after the first error the remaining reads do nothing.
  for (const auto& [name, out] : fields) r.Get(*c, name, "counters", out);
  const Json* failures = r.Array(doc, "failures", "");
  if (failures == nullptr) return;
  for (const Json& f : *failures) {
    int code = 0;
    uint64_t count = 0;
    r.Get(f, "code", "failures", &code);
    r.Get(f, "count", "failures", &count);
    // Must come before the count is used, since a failed read leaves the code at 0 and would be
    // booked on that slot.
    if (!r.ok()) return;
    // The code is an index into failed_by_code, so it has to be from 0 to kStatusSlots - 1. A code
    // listed twice is added up.
    if (code < 0 || code >= kStatusSlots) return void(r.Fail("failures", "a code is out of range"));
    k.failed_by_code[code] += count;
  }
}

void ReadSeries(Reader& r, const Json& doc, BenchRecord* run) {
  const Json* series = r.Array(doc, "series", "");
  if (series == nullptr) return;
  run->series.reserve(series->size());
  for (const Json& s : *series) {
    BenchSecond b;
    const std::pair<const char*, uint64_t*> fields[] = {
        {"offered", &b.offered},     {"sent", &b.sent},          {"dropped", &b.dropped},
        {"accepted", &b.accepted},   {"refused", &b.refused},    {"failed", &b.failed},
        {"committed", &b.committed}, {"in_flight", &b.in_flight}};
    // Read before the histograms because their errors name the second, as in "at series second
    // 1700000000.response: ...".
    r.Get(s, "unix_s", "series", &b.unix_s);
    for (const auto& [name, out] : fields) r.Get(s, name, "series", out);
    const std::string where = "series second " + std::to_string(b.unix_s);
    if (const Json* h = r.Field(s, "response", where))
      ReadSparse(r, *h, where + ".response", &b.response);
    if (const Json* h = r.Field(s, "service", where)) {
      ReadSparse(r, *h, where + ".service", &b.service);
    }
    if (const Json* h = r.Field(s, "commit", where))
      ReadSparse(r, *h, where + ".commit", &b.commit);
    if (!r.ok()) return;
    // Strictly ascending seconds are what MergeSeries builds on when it walks two series side by
    // side.
    if (!run->series.empty() && b.unix_s <= run->series.back().unix_s) {
      return void(r.Fail("series", "the seconds are not in ascending order"));
    }
    run->series.push_back(std::move(b));
  }
}

// The shard as the errors name it: "shard 2/4 (run.json)" is left to the caller; this gives
// "shard 2/4".
std::string ShardName(const BenchRecord& run) {
  // The index counts from 0, so the last of four shards is "shard 3/4".
  return "shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count);
}

// What tells one run from another; empty when `a` and `b` are shards of the same run.
std::string Difference(const BenchRecord& a, const BenchRecord& b) {
  // Gives the first difference found; the order of the tests decides which one is named. Nodes and
  // arguments are not compared: shards may have been run against different nodes, and Result joins
  // their names.
  if (a.workload != b.workload) {
    return "workload \"" + Printable(b.workload) + "\" is not \"" + Printable(a.workload) + "\"";
  }
  if (a.shard_count != b.shard_count) return "a run of another number of shards";
  if (!(a.plan == b.plan)) return "another rate plan";
  if (a.seed != b.seed) return "another seed";
  return "";
}

void MergeRefusals(std::vector<RefusalCount>& into, const std::vector<RefusalCount>& from) {
  // The map adds up counts per text and also yields the texts sorted, which the stable sort below
  // keeps for equal counts. For example a:2, b:1 merged with b:1, c:5 gives c:5, a:2, b:2.
  std::map<std::string, uint64_t, std::less<>> by_text;
  for (const RefusalCount& r : into) by_text[r.text] += r.count;
  for (const RefusalCount& r : from) by_text[r.text] += r.count;
  into.clear();
  for (auto& [text, count] : by_text) into.push_back({text, count});
  // Most frequent first, ties by text; the texts counted together last.
  std::stable_sort(into.begin(), into.end(), [](const RefusalCount& x, const RefusalCount& y) {
    const bool xo = x.text == kOtherText, yo = y.text == kOtherText;
    // When just one of the two is the collective text, the other goes first, whatever the counts.
    if (xo != yo) return yo;
    return x.count > y.count;
  });
}

// The merge step of a merge sort, with equal seconds added together: 10, 11 and 11, 12 give 10,
// 11, 12. Both inputs must be ascending without repeats.
void MergeSeries(std::vector<BenchSecond>& into, std::vector<BenchSecond>&& from) {
  std::vector<BenchSecond> out;
  out.reserve(std::max(into.size(), from.size()));
  auto a = std::make_move_iterator(into.begin());
  auto b = std::make_move_iterator(from.begin());
  const auto a_end = std::make_move_iterator(into.end());
  const auto b_end = std::make_move_iterator(from.end());
  while (a != a_end || b != b_end) {
    // The end tests come before the comparisons, as an iterator at its end must not be read. The
    // comparison only looks at unix_s; the element is moved out when it is dereferenced into the
    // result.
    if (b == b_end || (a != a_end && a->unix_s < b->unix_s)) {
      out.push_back(*a++);
    } else if (a == a_end || b->unix_s < a->unix_s) {
      out.push_back(*b++);
    } else {
      BenchSecond s = *a++;
      BenchSecond t = *b++;
      s.offered += t.offered;
      s.sent += t.sent;
      s.dropped += t.dropped;
      s.accepted += t.accepted;
      s.refused += t.refused;
      s.failed += t.failed;
      s.committed += t.committed;
      // A level and not a count of events, but the sum still holds: each shard has its own calls
      // in flight in that second.
      s.in_flight += t.in_flight;
      s.response.Merge(t.response);
      s.service.Merge(t.service);
      s.commit.Merge(t.commit);
      out.push_back(std::move(s));
    }
  }
  into = std::move(out);
}

}  // namespace

// Asks for the fields one after another and leaves the verdict to the end. A key asked for here is
// required, and keys not asked for are ignored.
common::Result<BenchRecord> BenchRecordFromJson(const nlohmann::json& doc) {
  Reader r;
  BenchRecord run;
  std::string command;
  r.Get(doc, "command", "", &command);
  if (r.ok() && command != "bench") r.Fail("", "not the report of a bench run");
  r.Get(doc, "workload", "", &run.workload);
  r.Get(doc, "node", "", &run.node);
  if (const Json* args = r.Array(doc, "arguments", "")) {
    for (const Json& a : *args) {
      if (!a.is_string()) {
        r.Fail("arguments", "an argument is not a text");
        break;
      }
      run.arguments.push_back(a.get<std::string>());
    }
  }
  if (const Json* plan = r.Field(doc, "plan", "")) {
    r.Get(*plan, "start_rate", "plan", &run.plan.start_rate);
    r.Get(*plan, "arrivals", "plan", &run.plan.arrivals);
    if (const Json* stages = r.Array(*plan, "stages", "plan")) {
      // This loop goes on after an error and may append stages that were not fully read; the final
      // ok() test keeps such a record from being returned.
      for (const Json& s : *stages) {
        RateStage st;
        r.Get(s, "duration_ns", "plan.stages", &st.duration_ns);
        r.Get(s, "target", "plan.stages", &st.target);
        run.plan.stages.push_back(st);
      }
    }
  }
  if (const Json* shard = r.Field(doc, "shard", "")) {
    r.Get(*shard, "index", "shard", &run.shard_index);
    r.Get(*shard, "count", "shard", &run.shard_count);
    // Of four shards the indexes 0 to 3 are accepted and 4 is not. Warnings depends on this when
    // it looks for each index below the count.
    if (r.ok() &&
        (run.shard_count < 1 || run.shard_index < 0 || run.shard_index >= run.shard_count)) {
      r.Fail("shard", "the index is not below the count");
    }
  }
  r.Get(doc, "seed", "", &run.seed);
  r.Get(doc, "max_inflight", "", &run.max_inflight);
  r.Get(doc, "connections", "", &run.connections);
  r.Get(doc, "keys", "", &run.keys);
  r.Get(doc, "signer_threads", "", &run.signer_threads);
  r.Get(doc, "commit_timeout_ns", "", &run.commit_timeout_ns);
  r.Get(doc, "commit_tracking", "", &run.commit_tracking);
  int64_t start_ns = 0, end_ns = 0;
  r.Get(doc, "start_unix_ns", "", &start_ns);
  r.Get(doc, "end_unix_ns", "", &end_ns);
  run.start = TimeOf(start_ns);
  run.end = TimeOf(end_ns);
  r.Get(doc, "wall_seconds", "", &run.wall_s);
  r.Get(doc, "active_seconds", "", &run.active_s);
  r.Get(doc, "interrupted", "", &run.interrupted);
  ReadCounters(r, doc, &run);
  if (const Json* refusals = r.Array(doc, "refusals", "")) {
    for (const Json& x : *refusals) {
      RefusalCount rc;
      r.Get(x, "text", "refusals", &rc.text);
      r.Get(x, "count", "refusals", &rc.count);
      run.refusals.push_back(std::move(rc));
    }
  }
  if (const Json* hs = r.Field(doc, "histograms", "")) {
    const std::pair<const char*, Histogram*> histograms[] = {
        {"response", &run.response}, {"service", &run.service},
        {"lateness", &run.lateness}, {"signing", &run.signing},
        {"commit", &run.commit},     {"commit_block", &run.commit_block}};
    for (const auto& [name, out] : histograms) {
      if (const Json* h = r.Field(*hs, name, "histograms")) {
        ReadHistogram(r, *h, std::string("histograms.") + name, out);
      }
    }
  }
  ReadSeries(r, doc, &run);
  if (!r.ok()) return {{}, common::Error::New(r.error())};
  return {std::move(run), {}};
}

common::Result<BenchRecord> ReadBenchReport(const std::string& path) {
  // Puts the file's name before each reason, as in: merge: "run.json": at counters: has no "sent".
  const auto fail = [&](const std::string& why) {
    return common::Result<BenchRecord>{
        {}, common::Error::New("merge: \"" + Printable(path) + "\": " + why)};
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  // Parsed from the stream: the text is never held whole next to the document.
  Json doc = Json::parse(in, nullptr, /*allow_exceptions=*/false);
  // Tested before the parse result, because a read error also cuts the text short and would
  // otherwise be reported as bad JSON.
  if (in.bad()) return fail("cannot read it");
  // With exceptions turned off, a parse error shows up as a discarded value.
  if (doc.is_discarded()) return fail("not a JSON document");
  common::Result<BenchRecord> run = BenchRecordFromJson(doc);
  if (run.err) return fail(run.err.str());
  return run;
}

// All checks come before the first change, so a refused shard leaves the merge as it was.
common::Error BenchMerger::Add(BenchRecord shard) {
  // Kept as a moment and not a length, since shards can start at different times. One that starts
  // at 100 s and is active for 10 s ends at 110 s; one that starts at 102 s for 9 s ends at 111 s;
  // together they are active for 11 s, not 10.
  const auto active_end =
      shard.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(shard.active_s));
  if (shards_.empty()) {
    active_end_ = active_end;
    // Index, name and node are taken before the record is moved into merged_.
    first_name_ = ShardName(shard);
    shards_.push_back(shard.shard_index);
    nodes_.push_back(shard.node);
    merged_ = std::move(shard);
    return {};
  }
  const std::string name = ShardName(shard);
  if (const std::string why = Difference(merged_, shard); !why.empty()) {
    return common::Error::New("merge: " + name + " is of another run than " + first_name_ + ": " +
                              why);
  }
  // shards_ is kept sorted: this finds a repeated index, gives the place to insert a new one, and
  // lets Warnings find the gaps in one walk.
  const auto at = std::lower_bound(shards_.begin(), shards_.end(), shard.shard_index);
  if (at != shards_.end() && *at == shard.shard_index) {
    return common::Error::New("merge: " + name + " is there twice");
  }
  shards_.insert(at, shard.shard_index);

  BenchRecord& m = merged_;
  if (std::find(nodes_.begin(), nodes_.end(), shard.node) == nodes_.end()) {
    nodes_.push_back(shard.node);
  }
  m.max_inflight += shard.max_inflight;
  m.connections += shard.connections;
  m.keys += shard.keys;
  m.signer_threads += shard.signer_threads;
  m.commit_timeout_ns = std::max(m.commit_timeout_ns, shard.commit_timeout_ns);
  // Must compare before the next line changes the flag. The merged flag holds only if all shards
  // tracked commits; the mix is remembered apart for the warning.
  if (m.commit_tracking != shard.commit_tracking) mixed_tracking_ = true;
  m.commit_tracking = m.commit_tracking && shard.commit_tracking;
  m.start = std::min(m.start, shard.start);
  active_end_ = std::max(active_end_, active_end);
  m.end = std::max(m.end, shard.end);
  m.interrupted = m.interrupted || shard.interrupted;

  BenchCounters& c = m.counters;
  const BenchCounters& s = shard.counters;
  c.offered += s.offered;
  c.sent += s.sent;
  c.dropped += s.dropped;
  c.accepted += s.accepted;
  c.refused += s.refused;
  c.failed += s.failed;
  for (int i = 0; i < kStatusSlots; ++i) c.failed_by_code[i] += s.failed_by_code[i];
  c.unanswered += s.unanswered;
  c.late += s.late;
  c.late_due_to_signing += s.late_due_to_signing;
  c.committed += s.committed;
  c.not_committed += s.not_committed;

  m.response.Merge(shard.response);
  m.service.Merge(shard.service);
  m.lateness.Merge(shard.lateness);
  m.signing.Merge(shard.signing);
  m.commit.Merge(shard.commit);
  m.commit_block.Merge(shard.commit_block);
  MergeRefusals(m.refusals, shard.refusals);
  MergeSeries(m.series, std::move(shard.series));
  return {};
}

// Works on a copy, so more shards can be added afterwards and the result asked for again.
BenchRecord BenchMerger::Result() const {
  BenchRecord run = merged_;
  run.shard_index = 0;
  run.shard_count = 1;
  // From the earliest start to the latest end, so a gap between shards counts as well.
  run.wall_s = std::chrono::duration<double>(run.end - run.start).count();
  run.active_s = std::chrono::duration<double>(active_end_ - run.start).count();
  // A single shard keeps the times it reported, which need not equal the difference of its clock
  // times.
  if (shards_.size() == 1) {
    run.wall_s = merged_.wall_s;
    run.active_s = merged_.active_s;
  }
  // Verdicts on one shard do not carry over to the sums; ThresholdInputOf supplies the merged
  // figures to judge anew.
  run.thresholds.clear();
  // Starts at 1 because run.node already holds the first node: "a" and "b" give "a,b".
  for (size_t i = 1; i < nodes_.size(); ++i) run.node += "," + nodes_[i];
  // The shard flag of one shard does not describe the whole run.
  std::vector<std::string> args;
  for (size_t i = 0; i < run.arguments.size(); ++i) {
    const std::string& a = run.arguments[i];
    // The spelling with a space takes its value along, so the next argument is skipped too; the
    // one with "=" is a single argument and is dropped below.
    if (a == "--shard" || a == "--start-at") {
      ++i;
      continue;
    }
    if (a.rfind("--shard=", 0) == 0 || a.rfind("--start-at=", 0) == 0) continue;
    args.push_back(a);
  }
  run.arguments = std::move(args);
  return run;
}

std::vector<std::string> BenchMerger::Warnings() const {
  std::vector<std::string> out;
  const int count = merged_.shard_count;
  std::vector<int> missing;
  // Walks all indexes beside the sorted shards_, with k at the next one held. With 0 and 2 of 4
  // present, 1 and 3 are missing.
  for (int i = 0, k = 0; i < count; ++i) {
    if (k < static_cast<int>(shards_.size()) && shards_[k] == i) {
      ++k;
    } else {
      missing.push_back(i);
    }
  }
  for (int i : missing) {
    out.push_back("merge: warning: shard " + std::to_string(i) + "/" + std::to_string(count) +
                  " is missing; the merge holds " + std::to_string(shards_.size()) + " of " +
                  std::to_string(count) + " shards");
  }
  if (mixed_tracking_) {
    out.push_back(
        "merge: warning: some shards followed the node's blocks and some did not; "
        "the commits of the merge are those of the shards that did");
  }
  return out;
}

// The result points into run, which must outlive it. A null commit histogram says that commits
// were not tracked, which an empty one would not.
ThresholdInput ThresholdInputOf(const BenchRecord& run) {
  const BenchCounters& c = run.counters;
  return {.offered = c.offered,
          .sent = c.sent,
          .dropped = c.dropped,
          .accepted = c.accepted,
          .refused = c.refused,
          .failed = c.failed,
          .committed = c.committed,
          .not_committed = c.not_committed,
          .wall_s = run.wall_s,
          .response = &run.response,
          .service = &run.service,
          .commit = run.commit_tracking ? &run.commit : nullptr};
}

}  // namespace report
