// Reading a report back: one pass over the text with JsonPull, filling the record as the
// fields come, so that no document is built and a report costs the memory of its record.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <variant>

#include "common/json_text.h"
#include "common/overloaded.h"
#include "report/files/json_pull.h"
#include "report/files/run_json.h"
#include "report/model/catalogue.h"
#include "report/model/format.h"

namespace report {
namespace {

using Kind = JsonPull::Kind;

using common::Overloaded;

// The keys of a table of fields, in its order.
template <typename Field, size_t N>
constexpr std::array<std::string_view, N> Names(const Field (&fields)[N]) {
  // Entry i names row i of the table, so the index Members hands to a callback also finds the
  // row's member pointer.
  std::array<std::string_view, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = fields[i].name;
  return out;
}

template <size_t A, size_t B>
constexpr std::array<std::string_view, A + B> Join(const std::array<std::string_view, A>& a,
                                                   const std::array<std::string_view, B>& b) {
  std::array<std::string_view, A + B> out{};
  for (size_t i = 0; i < A; ++i) out[i] = a[i];
  for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

// The bits of `keys` that are among `later` (keys reports of earlier versions lack).
template <size_t N, size_t M>
constexpr uint64_t LaterBits(const std::array<std::string_view, N>& keys,
                             const std::string_view (&later)[M]) {
  // Bit i stands for keys[i], as in the `optional` mask of Members: with keys a, b, c and later
  // names c and x the result is 4, and x has no effect.
  uint64_t bits = 0;
  for (size_t i = 0; i < N; ++i) {
    for (std::string_view l : later) {
      if (keys[i] == l) bits |= uint64_t{1} << i;
    }
  }
  return bits;
}

// The plain members of a run beside what was run (kSetupFields), each read into its field by
// its type.
struct ScalarField {
  std::string_view name;
  std::variant<double Run::*, bool Run::*> member;
};
constexpr ScalarField kScalarFields[] = {
    {"wall_seconds", &Run::wall_s},
    {"active_seconds", &Run::active_s},
    {"interrupted", &Run::interrupted},
};
// The members read by a reader of their own, by name.
constexpr std::array<std::string_view, 7> kPartKeys = {
    "start_unix_ns", "end_unix_ns", "counters", "failures", "refusals", "histograms", "series"};
// Members reports of earlier versions do not have: the tool's own measures of an open-loop run.
constexpr auto kLaterKeys =
    Join(std::array<std::string_view, 6>{"tool_cpu_seconds", "cores", "verdict", "tool_limits",
                                         "watcher", "standout_node"},
         [] {
           std::array<std::string_view, std::size(kKeyedDimensions)> plurals{};
           for (size_t i = 0; i < plurals.size(); ++i) plurals[i] = kKeyedDimensions[i].plural;
           return plurals;
         }());

// Stands for "series second N" in the faults found inside a second before its "unix_s" was
// read (keys may come in any order); replaced once the second has been read whole.
constexpr std::string_view kSecondMark = "\x01";

// Reads the fields of a report into a record. A fault of the content (a missing field, a value
// of the wrong type, buckets that make no histogram) is kept, the first one, as
// "at WHERE: what", and the text is read on to its end, so that a syntax error anywhere still
// shows; the values read after a fault are of no use.
class ReportReader {
 public:
  // The parser is held by reference and must outlive the reader. Read() consumes it to the end, so
  // a reader serves for one text.
  explicit ReportReader(JsonPull& in) : in_(in) {}

  common::Result<Run> Read();

 private:
  // Later faults are dropped, so the message names the first one met while reading. ReadSecond
  // counts on the three characters of "at " coming before `where`.
  void Fault(std::string_view where, std::string what) {
    if (!fault_) fault_ = "at " + std::string(where.empty() ? "the top" : where) + ": " + what;
  }
  void Wrong(std::string_view where, std::string_view key, std::string_view want) {
    Fault(where, "\"" + std::string(key) + "\" is not " + std::string(want));
  }

  // Reads the members of the object that comes next: calls read(i) for the member named
  // keys[i] (which reads its value), skips the members of other names. A fault for a value that
  // is not an object, a key that is there twice, and the first of `keys` that is missing.
  // Keys whose bit is set in `optional` may be missing (fields later versions added).
  template <size_t N, typename F>
  void Members(std::string_view where, const std::array<std::string_view, N>& keys, F read,
               uint64_t optional = 0);
  // The elements of the list that comes next, each read by read().
  template <typename F>
  void Elements(std::string_view where, std::string_view key, F read);

  // The next value into *out when it is of that type; a fault naming `key` otherwise.
  template <typename T>
  void Number(std::string_view where, std::string_view key,
              std::optional<T> (*convert)(std::string_view), std::string_view want, T* out);
  void Get(std::string_view where, std::string_view key, uint64_t* out);
  void Get(std::string_view where, std::string_view key, int64_t* out);
  void Get(std::string_view where, std::string_view key, int* out);
  void Get(std::string_view where, std::string_view key, double* out);
  void Get(std::string_view where, std::string_view key, bool* out);
  void Get(std::string_view where, std::string_view key, std::string* out);

  // A histogram object into its fields (buckets into parts_); false after a fault.
  bool HistogramFields(const std::string& where, uint64_t* sum, int64_t* min, int64_t* max);
  void ReadHistogram(const std::string& where, Histogram* out);
  void ReadSparse(const std::string& where, SparseHistogram* out);
  void ReadPlan(RatePlan* plan);
  void ReadShard(Run* run);
  void ReadSetupField(const SetupField& f, Run* run);
  void ReadCounters(Counters* c);
  void ReadFailures(Counters* c);
  void ReadRefusals(std::vector<RefusalCount>* out);
  void ReadHistograms(Figures* figures);
  void ReadKeyed(const KeyedDimension& d, std::vector<KeyedFigures>* list);
  void ReadSecond(std::vector<Second>* series);
  void ReadWatch(Watch* w);

  JsonPull& in_;
  // Several readers compare has_value() before and after a nested read to see whether it failed.
  // Once a fault is set that comparison shows nothing new and reading goes on with whatever values
  // are there; Read() then returns the fault and drops the record.
  std::optional<std::string> fault_;
  // One buffer shared by all histograms: HistogramFields clears and refills it, and its caller
  // must use it before the next histogram is read.
  std::vector<std::pair<int, uint64_t>> parts_;  // the buckets of the histogram being read
};

template <size_t N, typename F>
void ReportReader::Members(std::string_view where, const std::array<std::string_view, N>& keys,
                           F read, uint64_t optional) {
  static_assert(N <= 64);
  if (in_.Peek() != Kind::kObject) {
    // When the text itself is broken the parser's own error is the one reported, so no content
    // fault is added on top. The same test in the other readers has the same reason.
    if (in_.ok()) Fault(where, "is not an object");
    return in_.Skip();
  }
  in_.EnterObject();
  uint64_t seen = 0;
  std::string key;
  while (in_.NextKey(&key)) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      in_.Skip();
      continue;
    }
    const auto i = static_cast<size_t>(it - keys.begin());
    // The first value of a repeated key stays; the second is skipped without reaching read().
    if (seen & (uint64_t{1} << i)) {
      Fault(where, "has \"" + key + "\" twice");
      in_.Skip();
      continue;
    }
    seen |= uint64_t{1} << i;
    // read() must take exactly the value that belongs to the key, even when it reports a fault, or
    // NextKey() would go on from the wrong place.
    read(i);
  }
  // After a syntax error the rest of the object was not seen, so a key that looks missing may well
  // be there.
  if (!in_.ok()) return;
  for (size_t i = 0; i < N; ++i) {
    // With three keys, seen 5 and optional 2 together cover bits 0 to 2 and nothing is missing;
    // with optional 0 the fault names keys[1].
    if (!((seen | optional) & (uint64_t{1} << i)))
      return Fault(where, "has no \"" + std::string(keys[i]) + "\"");
  }
}

template <typename F>
void ReportReader::Elements(std::string_view where, std::string_view key, F read) {
  if (in_.Peek() != Kind::kArray) {
    if (in_.ok()) Wrong(where, key, "a list");
    return in_.Skip();
  }
  in_.EnterArray();
  while (in_.NextElement()) read();
}

template <typename T>
void ReportReader::Number(std::string_view where, std::string_view key,
                          std::optional<T> (*convert)(std::string_view), std::string_view want,
                          T* out) {
  std::optional<T> v;
  // The value is consumed whichever way this goes, and on a fault *out keeps what it held.
  if (in_.Peek() == Kind::kNumber) {
    v = convert(in_.ReadNumber());
  } else {
    in_.Skip();
  }
  if (v) {
    *out = *v;
  } else if (in_.ok()) {
    Wrong(where, key, want);
  }
}

void ReportReader::Get(std::string_view where, std::string_view key, uint64_t* out) {
  // Written by this program a count is a non-negative integer.
  Number(where, key, JsonUnsigned, "a count", out);
}

void ReportReader::Get(std::string_view where, std::string_view key, int64_t* out) {
  Number(where, key, JsonSigned, "an integer", out);
}

void ReportReader::Get(std::string_view where, std::string_view key, int* out) {
  // Read as 64 bits first, so that 2147483648 is refused as not "a small integer" instead of
  // wrapping to a negative number.
  int64_t v = 0;
  const bool had_fault = fault_.has_value();
  Get(where, key, &v);
  if (fault_.has_value() != had_fault) return;
  if (v < INT32_MIN || v > INT32_MAX) return Wrong(where, key, "a small integer");
  *out = static_cast<int>(v);
}

void ReportReader::Get(std::string_view where, std::string_view key, double* out) {
  Number(where, key, JsonDouble, "a number", out);
}

void ReportReader::Get(std::string_view where, std::string_view key, bool* out) {
  const Kind k = in_.Peek();
  if (k == Kind::kTrue || k == Kind::kFalse) {
    *out = in_.ReadBool();
    return;
  }
  in_.Skip();
  if (in_.ok()) Wrong(where, key, "true or false");
}

void ReportReader::Get(std::string_view where, std::string_view key, std::string* out) {
  if (in_.Peek() == Kind::kString) {
    (void)in_.ReadString(out);
    return;
  }
  in_.Skip();
  if (in_.ok()) Wrong(where, key, "a text");
}

// Buckets come as [index, count] pairs or as {"index", ..., "count"} objects: the per-second
// histograms are written the first way, the whole-run ones the second.
bool ReportReader::HistogramFields(const std::string& where, uint64_t* sum, int64_t* min,
                                   int64_t* max) {
  static constexpr std::array<std::string_view, 5> kKeys = {"count", "sum_ns", "min_ns", "max_ns",
                                                            "buckets"};
  // The bounds that whole-run buckets also carry are not among these keys, so Members skips them.
  static constexpr std::array<std::string_view, 2> kBucketKeys = {"index", "count"};
  const bool had_fault = fault_.has_value();
  uint64_t count = 0;
  parts_.clear();
  Members(where, kKeys, [&](size_t i) {
    switch (i) {
      case 0:
        return Get(where, kKeys[i], &count);
      case 1:
        return Get(where, kKeys[i], sum);
      case 2:
        return Get(where, kKeys[i], min);
      case 3:
        return Get(where, kKeys[i], max);
    }
    Elements(where, kKeys[i], [&] {
      std::pair<int, uint64_t> b;
      uint64_t index = 0;
      // The quick way for the common [index, count] form. The branches after it look at the same
      // value again, so they count on a failed try leaving it unread.
      if (in_.TryUnsignedPair(&index, &b.second)) {
        // A plain cast could turn 4294967296 into 0 and pass for the first bucket; the cap keeps
        // such an index far too high.
        b.first = static_cast<int>(std::min<uint64_t>(index, INT32_MAX));
      } else if (in_.Peek() == Kind::kArray) {
        std::optional<uint64_t> v[2];
        size_t n = 0;
        in_.EnterArray();
        while (in_.NextElement()) {
          // Further elements are skipped but counted, so [1, 2, 3] ends with n at 3 and is a
          // fault. A number that JsonUnsigned turns down leaves its v empty.
          if (n < 2 && in_.Peek() == Kind::kNumber) {
            v[n] = JsonUnsigned(in_.ReadNumber());
          } else {
            in_.Skip();
          }
          ++n;
        }
        if (n != 2 || !v[0] || !v[1]) {
          if (in_.ok()) Fault(where, "a bucket is not a pair [index, count]");
          return;
        }
        b = {static_cast<int>(std::min<uint64_t>(*v[0], INT32_MAX)), *v[1]};
      } else if (in_.Peek() == Kind::kObject) {
        // Built here only: the per-second histograms, which are many, come as pairs.
        const std::string bucket_where = where + ".buckets";
        Members(bucket_where, kBucketKeys, [&](size_t k) {
          return k == 0 ? Get(bucket_where, "index", &b.first)
                        : Get(bucket_where, "count", &b.second);
        });
      } else {
        in_.Skip();
        if (in_.ok()) Fault(where, "a bucket is neither [index, count] nor {\"index\", \"count\"}");
        return;
      }
      // Equal indexes fail too: [3, 1] followed by [3, 2] would be one bucket given twice.
      if (!parts_.empty() && b.first <= parts_.back().first) {
        Fault(where, "the buckets are not in ascending order");
      }
      parts_.push_back(b);
    });
  });
  // Either way parts_ may be incomplete, so the caller must not build from it.
  if (fault_.has_value() != had_fault || !in_.ok()) return false;
  uint64_t total = 0;
  // FromParts is not given the count, so it is checked here: buckets [4, 2] and [7, 1] need a
  // count of 3.
  for (const auto& [index, c] : parts_) total += c;
  if (total != count) {
    Fault(where, "the buckets, count, sum, min and max do not make a histogram");
    return false;
  }
  return true;
}

void ReportReader::ReadHistogram(const std::string& where, Histogram* out) {
  uint64_t sum = 0;
  int64_t min = 0, max = 0;
  if (!HistogramFields(where, &sum, &min, &max)) return;
  // FromParts decides whether buckets, sum, min and max fit together; when they do not, *out keeps
  // its former value.
  std::optional<Histogram> h = Histogram::FromParts(parts_, sum, min, max);
  if (!h) return Fault(where, "the buckets, count, sum, min and max do not make a histogram");
  *out = *h;
}

void ReportReader::ReadSparse(const std::string& where, SparseHistogram* out) {
  uint64_t sum = 0;
  int64_t min = 0, max = 0;
  if (!HistogramFields(where, &sum, &min, &max)) return;
  std::optional<SparseHistogram> h = SparseHistogram::FromParts(parts_, sum, min, max);
  if (!h) return Fault(where, "the buckets, count, sum, min and max do not make a histogram");
  *out = std::move(*h);
}

// The total duration and the expected arrivals in the text are skipped, since the plan's methods
// work them out from the members read here.
void ReportReader::ReadPlan(RatePlan* plan) {
  static constexpr std::array<std::string_view, 3> kKeys = {"start_rate", "arrivals", "stages"};
  static constexpr std::array<std::string_view, 2> kStageKeys = {"duration_ns", "target"};
  Members("plan", kKeys, [&](size_t i) {
    if (i == 0) return Get("plan", kKeys[i], &plan->start_rate);
    if (i == 1) return Get("plan", kKeys[i], &plan->arrivals);
    Elements("plan", kKeys[i], [&] {
      RateStage st;
      Members("plan.stages", kStageKeys, [&](size_t k) {
        return k == 0 ? Get("plan.stages", kStageKeys[k], &st.duration_ns)
                      : Get("plan.stages", kStageKeys[k], &st.target);
      });
      plan->stages.push_back(st);
    });
  });
}

void ReportReader::ReadShard(Run* run) {
  static constexpr std::array<std::string_view, 2> kKeys = {"index", "count"};
  const bool had_fault = fault_.has_value();
  Members("shard", kKeys, [&](size_t i) {
    Get("shard", kKeys[i], i == 0 ? &run->shard_index : &run->shard_count);
  });
  // Checked after the object is closed because the two keys may come in either order. Index 0 of 1
  // passes, 1 of 1 does not; a fault found inside the object has already been reported and makes
  // the test pointless.
  if (fault_.has_value() == had_fault && in_.ok() &&
      (run->shard_count < 1 || run->shard_index < 0 || run->shard_index >= run->shard_count)) {
    Fault("shard", "the index is not below the count");
  }
}

void ReportReader::ReadCounters(Counters* c) {
  static constexpr auto kKeys = Names(kCounterFields);
  static constexpr uint64_t kLater = LaterBits(kKeys, kLaterCounters);
  Members(
      "counters", kKeys,
      [&](size_t i) { Get("counters", kKeys[i], &(c->*kCounterFields[i].member)); }, kLater);
}

// The list fills failed_by_code in the same Counters whose plain fields ReadCounters fills, so the
// two keys may come in either order.
void ReportReader::ReadFailures(Counters* c) {
  static constexpr std::array<std::string_view, 2> kKeys = {"code", "count"};
  Elements("", "failures", [&] {
    int code = 0;
    uint64_t count = 0;
    const bool had_fault = fault_.has_value();
    Members("failures", kKeys, [&](size_t i) {
      return i == 0 ? Get("failures", kKeys[i], &code) : Get("failures", kKeys[i], &count);
    });
    if (fault_.has_value() != had_fault) return;
    // The index comes from the text, so this test must come before the array access. It does not
    // depend on the fault comparison above, which misses a second fault.
    if (code < 0 || code >= kStatusSlots) return Fault("failures", "a code is out of range");
    // A code listed twice adds up: counts 2 and 3 give 5.
    c->failed_by_code[code] += count;
  });
}

void ReportReader::ReadRefusals(std::vector<RefusalCount>* out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"text", "count"};
  Elements("", "refusals", [&] {
    RefusalCount rc;
    Members("refusals", kKeys, [&](size_t i) {
      return i == 0 ? Get("refusals", kKeys[i], &rc.text) : Get("refusals", kKeys[i], &rc.count);
    });
    out->push_back(std::move(rc));
  });
}

void ReportReader::ReadHistograms(Figures* figures) {
  static constexpr auto kKeys = Names(kLatencies);
  static constexpr uint64_t kLater = LaterBits(kKeys, kLaterLatencies);
  Members(
      "histograms", kKeys,
      [&](size_t i) {
        ReadHistogram("histograms." + std::string(kKeys[i]), &(figures->*kLatencies[i].member));
      },
      kLater);
}

void ReportReader::ReadKeyed(const KeyedDimension& d, std::vector<KeyedFigures>* list) {
  // The first key differs with the dimension, so this list is made at run time. All four keys are
  // required, as no optional mask is passed.
  const std::array<std::string_view, 4> keys = {d.name, "counters", "failures", "histograms"};
  Elements("", d.plural, [&] {
    KeyedFigures k;
    Members(d.plural, keys, [&](size_t i) {
      if (i == 0) return Get(d.plural, keys[i], &k.key);
      if (i == 1) return ReadCounters(&k.figures.counters);
      if (i == 2) return ReadFailures(&k.figures.counters);
      return ReadHistograms(&k.figures);
    });
    list->push_back(std::move(k));
  });
}

void ReportReader::ReadSecond(std::vector<Second>* series) {
  static constexpr auto kCounts = Names(kSecondCountFields);
  // Index 0 is the second itself, then come the counts, then the histograms; the callback takes an
  // index apart in that order. The percentiles written next to them have other names and are
  // skipped.
  static constexpr auto kKeys =
      Join(Join(std::array<std::string_view, 1>{"unix_s"}, kCounts), Names(kSecondHistogramFields));
  // Built once, since this method runs for each second of the series and would otherwise make
  // these strings every time.
  static const auto kWhere = [] {
    std::array<std::string, std::size(kSecondHistogramFields)> where;
    for (size_t i = 0; i < where.size(); ++i) {
      where[i] = std::string(kSecondMark) + "." + std::string(kSecondHistogramFields[i].name);
    }
    return where;
  }();
  Second b;
  const bool had_fault = fault_.has_value();
  Members("series", kKeys, [&](size_t i) {
    if (i == 0) return Get("series", kKeys[i], &b.unix_s);
    // Were there 4 counts, indexes 1 to 4 would be counts and 5 would be histogram 0 (5 - 1 - 4).
    if (i <= kCounts.size()) {
      return Get("series", kKeys[i], &(b.*kSecondCountFields[i - 1].member));
    }
    const size_t h = i - 1 - kCounts.size();
    ReadSparse(kWhere[h], &(b.*kSecondHistogramFields[h].member));
  });
  if (fault_.has_value() != had_fault) {
    // Position 3 is just after "at ". A fault that starts with the mark came from a histogram of
    // this second, and its object has now been read to the end, so the number can be filled in:
    // the mark in "at MARK.NAME: what" becomes "series second N".
    if (fault_->compare(3, kSecondMark.size(), kSecondMark) == 0) {
      fault_->replace(3, kSecondMark.size(), "series second " + std::to_string(b.unix_s));
    }
    return;
  }
  // Gaps are fine, but a repeated second is a fault as much as one that goes back: 102 after 100
  // passes, 100 after 100 fails.
  if (!series->empty() && b.unix_s <= series->back().unix_s) {
    return Fault("series", "the seconds are not in ascending order");
  }
  series->push_back(std::move(b));
}

void ReportReader::ReadWatch(Watch* w) {
  static constexpr auto kKeys = Names(kWatchFields);
  Members("watcher", kKeys, [&](size_t i) {
    // The type of the member pointer picks the reader: a histogram has its own, with the fixed
    // path "watcher.lag" in its faults, and the rest go to the Get overload for their type.
    std::visit(Overloaded{[&](Histogram Watch::*m) { ReadHistogram("watcher.lag", &(w->*m)); },
                          [&](auto m) { Get("watcher", kKeys[i], &(w->*m)); }},
               kWatchFields[i].member);
  });
}

void ReportReader::ReadSetupField(const SetupField& f, Run* run) {
  std::visit(
      Overloaded{[&](Loop RunSetup::*m) {
                   std::string v;
                   Get("", f.name, &v);
                   if (v != LoopName(Loop::kOpen) && v != LoopName(Loop::kClosed) && !fault_) {
                     Fault("loop", "is neither \"open\" nor \"closed\"");
                   }
                   run->*m = v == LoopName(Loop::kOpen) ? Loop::kOpen : Loop::kClosed;
                 },
                 [&](std::vector<std::string> RunSetup::*m) {
                   Elements("", f.name, [&] {
                     (run->*m).emplace_back();
                     if (in_.Peek() == Kind::kString)
                       return void(in_.ReadString(&(run->*m).back()));
                     in_.Skip();
                     if (in_.ok()) Fault(f.name, "an element is not a text");
                   });
                 },
                 [&](RatePlan RunSetup::*m) { ReadPlan(&(run->*m)); },
                 [&](ShardMembers) { ReadShard(run); },
                 [&](auto m) { Get("", f.name, &(run->*m)); }},
      f.member);
}

common::Result<Run> ReportReader::Read() {
  static constexpr auto kSetupKeys = Names(kSetupFields);
  // The order of this list is what the indexes below mean: setup fields, plain members, parts with
  // readers of their own, and last the optional later ones. Written keys in none of these groups,
  // such as "thresholds", are skipped.
  static constexpr auto kBaseKeys = Join(Join(kSetupKeys, Names(kScalarFields)), kPartKeys);
  static constexpr auto kKeys = Join(kBaseKeys, kLaterKeys);
  static constexpr uint64_t kOptional = [] {
    // The later keys take the highest bits: 3 of them after 5 base keys would give (8 - 1) << 5 =
    // 224, bits 5 to 7.
    uint64_t bits = ((uint64_t{1} << kLaterKeys.size()) - 1) << kBaseKeys.size();
    for (size_t i = 0; i < std::size(kSetupFields); ++i) {
      if (kSetupFields[i].optional) bits |= uint64_t{1} << i;
    }
    return bits;
  }();
  static constexpr size_t kLoopKey = static_cast<size_t>(
      std::find(kSetupKeys.begin(), kSetupKeys.end(), "loop") - kSetupKeys.begin());
  Run run;
  bool has_loop = false;
  int64_t start_ns = 0, end_ns = 0;
  Members("", kKeys, [&](size_t i) {
    const std::string_view key = kKeys[i];
    if (i < kSetupKeys.size()) {
      // Notes that the key was there, as its absence cannot be told from the value of run.loop
      // afterwards.
      has_loop |= i == kLoopKey;
      return ReadSetupField(kSetupFields[i], &run);
    }
    if (i < kSetupKeys.size() + std::size(kScalarFields)) {
      return std::visit([&](auto member) { Get("", key, &(run.*member)); },
                        kScalarFields[i - kSetupKeys.size()].member);
    }
    if (key == "start_unix_ns") return Get("", key, &start_ns);
    if (key == "end_unix_ns") return Get("", key, &end_ns);
    if (key == "counters") return ReadCounters(&run.counters);
    if (key == "failures") return ReadFailures(&run.counters);
    if (key == "refusals") return ReadRefusals(&run.refusals);
    if (key == "histograms") return ReadHistograms(&run);
    for (const KeyedDimension& d : kKeyedDimensions) {
      if (key == d.plural) return ReadKeyed(d, &(run.*d.member));
    }
    if (key == "standout_node") return Get("", key, &run.verdict.standout);
    if (key == "tool_cpu_seconds") return Get("", key, &run.tool_cpu_s);
    if (key == "cores") return Get("", key, &run.cores);
    if (key == "verdict") {
      std::string v;
      Get("", key, &v);
      if (v != kToolBound && v != kNodeBound && !fault_) {
        Fault("verdict", "is neither \"node-bound\" nor \"tool-bound\"");
      }
      run.verdict.tool_bound = v == kToolBound;
      return;
    }
    if (key == "tool_limits") {
      return Elements("", key, [&] {
        // Which limit a text names is not written: it reads back as ToolLimit::kUnnamed.
        run.verdict.limits.emplace_back();
        if (in_.Peek() == Kind::kString) {
          return void(in_.ReadString(&run.verdict.limits.back().measured));
        }
        in_.Skip();
        if (in_.ok()) Fault("tool_limits", "a reason is not a text");
      });
    }
    if (key == "watcher") return ReadWatch(&run.watch);
    // What is left is "series". A key added to the lists above needs its own branch before this
    // line, or its value would be read as seconds.
    Elements("", key, [&] { ReadSecond(&run.series); });
  }, kOptional);
  (void)in_.Finish();
  // A syntax error takes precedence over a content fault, even one found earlier in the text.
  if (!in_.ok()) return {{}, common::Error::New("not a JSON document: " + in_.error())};
  // Reports of earlier versions: bench is the one open-loop command.
  if (!has_loop) run.loop = run.command == "bench" ? Loop::kOpen : Loop::kClosed;
  if (fault_) return {{}, common::Error::New(*fault_)};
  const auto time_of = [](int64_t unix_ns) {
    // The cast drops what the clock cannot hold: with a microsecond clock, 1999 ns becomes 1 us.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(unix_ns)));
  };
  run.start = time_of(start_ns);
  run.end = time_of(end_ns);
  return {std::move(run), {}};
}

}  // namespace

common::Result<Run> RunFromText(std::string_view text) {
  JsonPull in(text);
  return ReportReader(in).Read();
}

// Turning the document back into text keeps one reader and one set of checks for both, at the
// price of holding the whole text for the call.
common::Result<Run> RunFromJson(const nlohmann::json& doc) {
  return RunFromText(common::JsonText(doc));
}

common::Result<Run> ReadRunReport(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return common::Result<Run>{{}, common::Error::New("\"" + Printable(path) + "\": " + why)};
  };
  std::ifstream file(path, std::ios::binary);
  // errno is read at once, before another call can change it.
  if (!file) return fail(std::strerror(errno));
  JsonPull in(file);
  common::Result<Run> run = ReportReader(in).Read();
  // Asked before run.err: a failed read cuts the text short, and the parser would call that broken
  // JSON.
  if (file.bad()) return fail("cannot read it");
  if (run.err) return fail(run.err.str());
  return run;
}

}  // namespace report
