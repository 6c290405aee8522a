// The report reader on nlohmann's SAX parser: the parser over the text's bytes, and a handler
// that fills the record as the fields come, so that no document is built and a report costs the
// memory of its record and of its text, read whole. Its faults are those of
// report::RunFromText, word for word; its syntax errors are the parser's words, at the
// same bytes. The parser is stricter in two ways: a text must be UTF-8 and a number finite.
#include "measure/bench_json_sax.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "report/files/run_json.h"
#include "report/model/format.h"

namespace measure {

using report::Counters;
using report::Run;
using report::Second;
using report::Histogram;
using report::kStatusSlots;
using report::Printable;
using report::RateStage;
using report::RefusalCount;
using report::SparseHistogram;

namespace {

// Stands for "series second N" in the faults found inside a second before its "unix_s" was
// read (keys may come in any order); replaced once the second has been read whole.
constexpr std::string_view kSecondMark = "\x01";

// The objects and lists of a report that are read; the values of other members are skipped.
enum class Node : uint8_t {
  // Objects.
  kTop,
  kPlan,
  kStage,
  kShard,
  kCounters,
  kFailure,
  kRefusal,
  kHistograms,
  kHistogram,  // a whole-run histogram, or one of a second
  kBucket,     // {"index", "count"}
  kSecond,
  // Lists.
  kArguments,
  kStages,
  kFailures,
  kRefusals,
  kBuckets,
  kPair,  // [index, count]
  kSeries,
};
constexpr size_t kNodes = static_cast<size_t>(Node::kSeries) + 1;
constexpr bool IsObject(Node n) { return n <= Node::kSecond; }

// What the value of a member must be.
enum class Want : uint8_t {
  kCount,
  kInteger,
  kSmallInteger,
  kNumber,
  kBool,
  kText,
  kObject,
  kList
};

struct Field {
  std::string_view name;
  Want want;
  Node child = Node::kTop;      // kObject, kList: the node the value is read as
  std::string_view where = {};  // kObject: where the value is, in faults
};

constexpr Field kTopFields[] = {
    {"command", Want::kText},
    {"workload", Want::kText},
    {"node", Want::kText},
    {"arguments", Want::kList, Node::kArguments},
    {"plan", Want::kObject, Node::kPlan, "plan"},
    {"shard", Want::kObject, Node::kShard, "shard"},
    {"seed", Want::kCount},
    {"max_inflight", Want::kCount},
    {"connections", Want::kSmallInteger},
    {"keys", Want::kSmallInteger},
    {"signer_threads", Want::kSmallInteger},
    {"commit_timeout_ns", Want::kInteger},
    {"commit_tracking", Want::kBool},
    {"start_unix_ns", Want::kInteger},
    {"end_unix_ns", Want::kInteger},
    {"wall_seconds", Want::kNumber},
    {"active_seconds", Want::kNumber},
    {"interrupted", Want::kBool},
    {"counters", Want::kObject, Node::kCounters, "counters"},
    {"failures", Want::kList, Node::kFailures},
    {"refusals", Want::kList, Node::kRefusals},
    {"histograms", Want::kObject, Node::kHistograms, "histograms"},
    {"series", Want::kList, Node::kSeries},
};
constexpr Field kPlanFields[] = {{"start_rate", Want::kNumber},
                                 {"arrivals", Want::kText},
                                 {"stages", Want::kList, Node::kStages}};
constexpr Field kStageFields[] = {{"duration_ns", Want::kInteger}, {"target", Want::kNumber}};
constexpr Field kShardFields[] = {{"index", Want::kSmallInteger}, {"count", Want::kSmallInteger}};
constexpr Field kCounterFields[] = {{"offered", Want::kCount},
                                    {"sent", Want::kCount},
                                    {"dropped", Want::kCount},
                                    {"accepted", Want::kCount},
                                    {"refused", Want::kCount},
                                    {"failed", Want::kCount},
                                    {"unanswered", Want::kCount},
                                    {"late", Want::kCount},
                                    {"late_due_to_signing", Want::kCount},
                                    {"committed", Want::kCount},
                                    {"not_committed", Want::kCount}};
constexpr Field kFailureFields[] = {{"code", Want::kSmallInteger}, {"count", Want::kCount}};
constexpr Field kRefusalFields[] = {{"text", Want::kText}, {"count", Want::kCount}};
constexpr Field kHistogramsFields[] = {
    {"response", Want::kObject, Node::kHistogram, "histograms.response"},
    {"service", Want::kObject, Node::kHistogram, "histograms.service"},
    {"lateness", Want::kObject, Node::kHistogram, "histograms.lateness"},
    {"signing", Want::kObject, Node::kHistogram, "histograms.signing"},
    {"commit", Want::kObject, Node::kHistogram, "histograms.commit"},
    {"commit_block", Want::kObject, Node::kHistogram, "histograms.commit_block"}};
constexpr Field kHistogramFields[] = {{"count", Want::kCount},
                                      {"sum_ns", Want::kCount},
                                      {"min_ns", Want::kInteger},
                                      {"max_ns", Want::kInteger},
                                      {"buckets", Want::kList, Node::kBuckets}};
constexpr Field kBucketFields[] = {{"index", Want::kSmallInteger}, {"count", Want::kCount}};
constexpr Field kSecondFields[] = {{"unix_s", Want::kInteger},
                                   {"offered", Want::kCount},
                                   {"sent", Want::kCount},
                                   {"dropped", Want::kCount},
                                   {"accepted", Want::kCount},
                                   {"refused", Want::kCount},
                                   {"failed", Want::kCount},
                                   {"committed", Want::kCount},
                                   {"in_flight", Want::kCount},
                                   {"response", Want::kObject, Node::kHistogram, "\x01.response"},
                                   {"service", Want::kObject, Node::kHistogram, "\x01.service"},
                                   {"commit", Want::kObject, Node::kHistogram, "\x01.commit"}};

// The members of each object node (none for lists).
constexpr std::array<std::span<const Field>, kNodes> kFields = {
    kTopFields,       kPlanFields,    kStageFields,   kShardFields,
    kCounterFields,   kFailureFields, kRefusalFields, kHistogramsFields,
    kHistogramFields, kBucketFields,  kSecondFields};
constexpr size_t kMaxFields = std::size(kTopFields);
static_assert(kMaxFields <= 64);

// A scalar as the parser hands it over.
struct Scalar {
  enum Kind : uint8_t { kUnsigned, kSigned, kFloat, kBool, kText, kNull } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
  std::string* text = nullptr;
};

// The SAX handler (nlohmann's interface, called directly: no virtual calls). A fault of the
// content (a missing field, a value of the wrong type, buckets that make no histogram) is kept,
// the first one, as "at WHERE: what", and the text is read on to its end, so that a syntax
// error anywhere still shows; the values read after a fault are of no use. Nothing recurses:
// the values skipped are only counted, so any depth of nesting costs one byte a level.
class ReportHandler {
 public:
  using Json = nlohmann::json;

  // Reads a text of `size` bytes, of which the parser is given the first `parsed`: those before
  // its first NUL byte (the parser takes one for the end of the text).
  ReportHandler(size_t size, size_t parsed);

  common::Result<report::Run> Result();

  // nlohmann's SAX interface.
  bool null() { return Value({.kind = Scalar::kNull}); }
  bool boolean(bool b) { return Value({.kind = Scalar::kBool, .u = b}); }
  bool number_integer(Json::number_integer_t v) { return Value({.kind = Scalar::kSigned, .i = v}); }
  bool number_unsigned(Json::number_unsigned_t v) {
    return Value({.kind = Scalar::kUnsigned, .u = v});
  }
  bool number_float(Json::number_float_t v, const std::string&) {
    return Value({.kind = Scalar::kFloat, .d = v});
  }
  bool string(std::string& s) { return Value({.kind = Scalar::kText, .text = &s}); }
  bool binary(Json::binary_t&) { return Value({.kind = Scalar::kNull}); }  // never in JSON text
  bool start_object(size_t) { return Open(true); }
  bool start_array(size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& key);
  bool parse_error(size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex);

 private:
  struct Frame {
    Node node;
    int key = -1;       // the member whose value comes next; -1: one that is skipped
    uint64_t seen = 0;  // the members read, by index
    bool had_fault;     // whether a fault was kept before this value began
    std::string_view where;
  };

  void Fault(std::string_view where, std::string_view what) {
    if (!fault_) {
      fault_ = "at " + std::string(where.empty() ? "the top" : where) + ": " + std::string(what);
    }
  }
  void Wrong(std::string_view where, std::string_view key, std::string_view want) {
    Fault(where, "\"" + std::string(key) + "\" is not " + std::string(want));
  }

  bool Value(const Scalar& v);
  void Store(const Frame& f, const Field& field, void* slot, const Scalar& v);
  bool Open(bool object);
  void Push(Node node, std::string_view where) {
    stack_.push_back({.node = node, .had_fault = fault_.has_value(), .where = where});
  }
  bool Close();
  void EndHistogram(const Frame& f);
  void AddBucket(std::pair<int, uint64_t> b);

  const size_t size_;    // of the text
  const size_t parsed_;  // the bytes given to the parser
  report::Run run_;
  int64_t start_ns_ = 0, end_ns_ = 0;
  std::string command_;
  bool command_read_ = false;
  std::optional<std::string> fault_;
  std::string error_;  // the syntax error, "what, at byte N"

  std::vector<Frame> stack_;  // the nodes being read, innermost last
  size_t skip_ = 0;           // the depth inside a value that is skipped
  std::string open_;          // the closing brackets of every value open, innermost last

  // Where each member of each object node is stored (nullptr: read another way).
  std::array<std::array<void*, kMaxFields>, kNodes> slots_{};

  // The element being read of each list (no list of them nests in another).
  RateStage stage_;
  int failure_code_ = 0;
  uint64_t failure_count_ = 0;
  RefusalCount refusal_;
  Second second_;
  // The histogram being read.
  Histogram* dense_ = nullptr;
  SparseHistogram* sparse_ = nullptr;
  std::string_view histogram_where_;
  std::string bucket_where_;
  uint64_t count_ = 0, sum_ = 0;
  int64_t min_ = 0, max_ = 0;
  std::vector<std::pair<int, uint64_t>> parts_;
  std::pair<int, uint64_t> bucket_;
  std::array<std::optional<uint64_t>, 2> pair_;
  size_t pair_size_ = 0;
};

ReportHandler::ReportHandler(size_t size, size_t parsed) : size_(size), parsed_(parsed) {
  const auto set = [this](Node n, std::initializer_list<void*> slots) {
    std::copy(slots.begin(), slots.end(), slots_[static_cast<size_t>(n)].begin());
  };
  Run& r = run_;
  Counters& c = r.counters;
  set(Node::kTop,
      {&command_, &r.workload, &r.node, nullptr, nullptr, nullptr, &r.seed, &r.max_inflight,
       &r.connections, &r.keys, &r.signer_threads, &r.commit_timeout_ns, &r.commit_tracking,
       &start_ns_, &end_ns_, &r.wall_s, &r.active_s, &r.interrupted});
  set(Node::kPlan, {&r.plan.start_rate, &r.plan.arrivals});
  set(Node::kStage, {&stage_.duration_ns, &stage_.target});
  set(Node::kShard, {&r.shard_index, &r.shard_count});
  set(Node::kCounters,
      {&c.offered, &c.sent, &c.dropped, &c.accepted, &c.refused, &c.failed, &c.unanswered, &c.late,
       &c.late_due_to_signing, &c.committed, &c.not_committed});
  set(Node::kFailure, {&failure_code_, &failure_count_});
  set(Node::kRefusal, {&refusal_.text, &refusal_.count});
  set(Node::kHistogram, {&count_, &sum_, &min_, &max_});
  set(Node::kBucket, {&bucket_.first, &bucket_.second});
  Second& s = second_;
  set(Node::kSecond, {&s.unix_s, &s.offered, &s.sent, &s.dropped, &s.accepted, &s.refused,
                      &s.failed, &s.committed, &s.in_flight});
}

bool ReportHandler::key(std::string& key) {
  if (skip_ > 0) return true;
  Frame& f = stack_.back();
  const std::span<const Field> fields = kFields[static_cast<size_t>(f.node)];
  const auto it =
      std::find_if(fields.begin(), fields.end(), [&](const Field& m) { return m.name == key; });
  f.key = -1;
  if (it == fields.end()) return true;
  const auto i = static_cast<int>(it - fields.begin());
  if (f.seen & (uint64_t{1} << i)) {
    Fault(f.where, "has \"" + key + "\" twice");
    return true;
  }
  f.seen |= uint64_t{1} << i;
  f.key = i;
  return true;
}

void ReportHandler::Store(const Frame& f, const Field& field, void* slot, const Scalar& v) {
  std::optional<int64_t> integer;
  if (v.kind == Scalar::kSigned) integer = v.i;
  if (v.kind == Scalar::kUnsigned && v.u <= INT64_MAX) integer = static_cast<int64_t>(v.u);
  switch (field.want) {
    case Want::kCount:
      // Written by this program a count is a non-negative integer.
      if (v.kind != Scalar::kUnsigned) return Wrong(f.where, field.name, "a count");
      *static_cast<uint64_t*>(slot) = v.u;
      return;
    case Want::kInteger:
      if (!integer) return Wrong(f.where, field.name, "an integer");
      *static_cast<int64_t*>(slot) = *integer;
      return;
    case Want::kSmallInteger:
      if (!integer) return Wrong(f.where, field.name, "an integer");
      if (*integer < INT32_MIN || *integer > INT32_MAX) {
        return Wrong(f.where, field.name, "a small integer");
      }
      *static_cast<int*>(slot) = static_cast<int>(*integer);
      return;
    case Want::kNumber:
      if (v.kind == Scalar::kFloat) {
        *static_cast<double*>(slot) = v.d;
      } else if (v.kind == Scalar::kUnsigned) {
        *static_cast<double*>(slot) = static_cast<double>(v.u);
      } else if (v.kind == Scalar::kSigned) {
        *static_cast<double*>(slot) = static_cast<double>(v.i);
      } else {
        Wrong(f.where, field.name, "a number");
      }
      return;
    case Want::kBool:
      if (v.kind != Scalar::kBool) return Wrong(f.where, field.name, "true or false");
      *static_cast<bool*>(slot) = v.u != 0;
      return;
    case Want::kText:
      if (v.kind != Scalar::kText) return Wrong(f.where, field.name, "a text");
      *static_cast<std::string*>(slot) = std::move(*v.text);
      return;
    case Want::kObject:
      return Fault(field.where, "is not an object");
    case Want::kList:
      return Wrong(f.where, field.name, "a list");
  }
}

bool ReportHandler::Value(const Scalar& v) {
  if (skip_ > 0) return true;
  if (stack_.empty()) {
    Fault("", "is not an object");
    return true;
  }
  Frame& f = stack_.back();
  switch (f.node) {
    case Node::kArguments:
      run_.arguments.emplace_back();
      if (v.kind != Scalar::kText) {
        Fault("arguments", "an argument is not a text");
      } else {
        run_.arguments.back() = std::move(*v.text);
      }
      return true;
    case Node::kStages:
      Fault("plan.stages", "is not an object");
      return true;
    case Node::kFailures:
      Fault("failures", "is not an object");
      return true;
    case Node::kRefusals:
      Fault("refusals", "is not an object");
      return true;
    case Node::kSeries:
      Fault("series", "is not an object");
      return true;
    case Node::kBuckets:
      Fault(histogram_where_, "a bucket is neither [index, count] nor {\"index\", \"count\"}");
      return true;
    case Node::kPair:
      if (pair_size_ < 2 && v.kind == Scalar::kUnsigned) pair_[pair_size_] = v.u;
      ++pair_size_;
      return true;
    default:
      break;
  }
  if (f.key < 0) return true;
  const auto n = static_cast<size_t>(f.node);
  const auto k = static_cast<size_t>(f.key);
  if (f.node == Node::kTop && k == 0) command_read_ = true;
  Store(f, kFields[n][k], slots_[n][k], v);
  return true;
}

bool ReportHandler::Open(bool object) {
  open_.push_back(object ? '}' : ']');
  if (skip_ > 0) {
    ++skip_;
    return true;
  }
  if (stack_.empty()) {
    if (object) {
      Push(Node::kTop, "");
    } else {
      Fault("", "is not an object");
      skip_ = 1;
    }
    return true;
  }
  Frame& f = stack_.back();
  // A list's element: the kind of the list says what it must be.
  const auto element = [&](Node want, std::string_view where) {
    if (object) return Push(want, where);
    Fault(where, "is not an object");
    skip_ = 1;
  };
  switch (f.node) {
    case Node::kArguments:
      run_.arguments.emplace_back();
      Fault("arguments", "an argument is not a text");
      skip_ = 1;
      return true;
    case Node::kStages:
      stage_ = {};
      element(Node::kStage, "plan.stages");
      return true;
    case Node::kFailures:
      failure_code_ = 0;
      failure_count_ = 0;
      element(Node::kFailure, "failures");
      return true;
    case Node::kRefusals:
      refusal_ = {};
      element(Node::kRefusal, "refusals");
      return true;
    case Node::kSeries:
      second_ = {};
      element(Node::kSecond, "series");
      return true;
    case Node::kBuckets:
      if (object) {
        // Built here only: the per-second histograms, which are many, come as pairs.
        bucket_ = {};
        bucket_where_ = std::string(histogram_where_) + ".buckets";
        Push(Node::kBucket, bucket_where_);
      } else {
        pair_ = {};
        pair_size_ = 0;
        Push(Node::kPair, {});
      }
      return true;
    case Node::kPair:
      ++pair_size_;
      skip_ = 1;
      return true;
    default:
      break;
  }
  if (f.key < 0) {
    skip_ = 1;
    return true;
  }
  const Field& field = kFields[static_cast<size_t>(f.node)][static_cast<size_t>(f.key)];
  if (object && field.want == Want::kObject) {
    if (field.child == Node::kHistogram) {
      const auto i = static_cast<size_t>(f.key);
      if (f.node == Node::kHistograms) {
        Histogram* const dense[] = {&run_.response, &run_.service, &run_.lateness,
                                    &run_.signing,  &run_.commit,  &run_.commit_block};
        dense_ = dense[i];
        sparse_ = nullptr;
      } else {
        SparseHistogram* const sparse[] = {&second_.response, &second_.service, &second_.commit};
        dense_ = nullptr;
        sparse_ = sparse[i - 9];
      }
      histogram_where_ = field.where;
      count_ = sum_ = 0;
      min_ = max_ = 0;
      parts_.clear();
    }
    Push(field.child, field.where);
    return true;
  }
  if (!object && field.want == Want::kList) {
    Push(field.child, f.where);
    return true;
  }
  if (f.node == Node::kTop && f.key == 0) command_read_ = true;
  Store(f, field, nullptr, {.kind = Scalar::kNull});
  skip_ = 1;
  return true;
}

void ReportHandler::AddBucket(std::pair<int, uint64_t> b) {
  if (!parts_.empty() && b.first <= parts_.back().first) {
    Fault(histogram_where_, "the buckets are not in ascending order");
  }
  parts_.push_back(b);
}

void ReportHandler::EndHistogram(const Frame& f) {
  uint64_t total = 0;
  for (const auto& [index, c] : parts_) total += c;
  static constexpr std::string_view kNoHistogram =
      "the buckets, count, sum, min and max do not make a histogram";
  if (total != count_) return Fault(f.where, kNoHistogram);
  if (dense_ != nullptr) {
    std::optional<Histogram> h = Histogram::FromParts(parts_, sum_, min_, max_);
    if (!h) return Fault(f.where, kNoHistogram);
    *dense_ = *h;
  } else {
    std::optional<SparseHistogram> h = SparseHistogram::FromParts(parts_, sum_, min_, max_);
    if (!h) return Fault(f.where, kNoHistogram);
    *sparse_ = std::move(*h);
  }
}

bool ReportHandler::Close() {
  open_.pop_back();
  if (skip_ > 0) {
    --skip_;
    return true;
  }
  const Frame f = stack_.back();
  stack_.pop_back();
  if (IsObject(f.node)) {
    const std::span<const Field> fields = kFields[static_cast<size_t>(f.node)];
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!(f.seen & (uint64_t{1} << i))) {
        Fault(f.where, "has no \"" + std::string(fields[i].name) + "\"");
        break;
      }
    }
  }
  // Whether this value was read without a fault: only then are its fields checked together.
  const bool clean = fault_.has_value() == f.had_fault;
  switch (f.node) {
    case Node::kShard:
      if (clean &&
          (run_.shard_count < 1 || run_.shard_index < 0 || run_.shard_index >= run_.shard_count)) {
        Fault("shard", "the index is not below the count");
      }
      break;
    case Node::kStage:
      run_.plan.stages.push_back(stage_);
      break;
    case Node::kFailure:
      if (!clean) break;
      if (failure_code_ < 0 || failure_code_ >= kStatusSlots) {
        Fault("failures", "a code is out of range");
        break;
      }
      run_.counters.failed_by_code[failure_code_] += failure_count_;
      break;
    case Node::kRefusal:
      run_.refusals.push_back(std::move(refusal_));
      break;
    case Node::kHistogram:
      if (clean) EndHistogram(f);
      break;
    case Node::kBucket:
      AddBucket(bucket_);
      break;
    case Node::kPair:
      if (pair_size_ != 2 || !pair_[0] || !pair_[1]) {
        Fault(histogram_where_, "a bucket is not a pair [index, count]");
        break;
      }
      AddBucket({static_cast<int>(std::min<uint64_t>(*pair_[0], INT32_MAX)), *pair_[1]});
      break;
    case Node::kSecond:
      if (!clean) {
        if (fault_->compare(3, kSecondMark.size(), kSecondMark) == 0) {
          fault_->replace(3, kSecondMark.size(), "series second " + std::to_string(second_.unix_s));
        }
        break;
      }
      if (!run_.series.empty() && second_.unix_s <= run_.series.back().unix_s) {
        Fault("series", "the seconds are not in ascending order");
        break;
      }
      run_.series.push_back(std::move(second_));
      break;
    default:
      break;
  }
  return true;
}

bool ReportHandler::parse_error(size_t position, const std::string& last_token,
                                const nlohmann::detail::exception& ex) {
  // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while
  // parsing array - unexpected number literal; expected ']'": the part after the position,
  // without the bytes last read (which can be long, and anything).
  std::string_view what = ex.what();
  if (const size_t p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
  if (what.starts_with("parse error")) {
    if (const size_t p = what.find(": "); p != std::string_view::npos) what.remove_prefix(p + 2);
  }
  what = what.substr(0, what.find("; last read"));
  // The parser counts the bytes read, the one it stopped at included (and the end of the text
  // as one more); a text or number in the wrong place was read whole, and is pointed at where
  // it begins (the token is what was read of it alone).
  size_t at = std::min(position > 0 ? position - 1 : 0, parsed_);
  if ((what.find("unexpected string literal") != std::string_view::npos ||
       what.find("unexpected number literal") != std::string_view::npos) &&
      last_token.size() <= position) {
    at = position - last_token.size();
  }
  if (at < parsed_) {
    error_ = Printable(what);
  } else if (parsed_ < size_) {
    error_ = "a NUL byte is not JSON";
  } else if (!last_token.empty() && last_token[0] == '"') {
    error_ = "the text ends inside a text";
  } else if (open_.empty()) {
    error_ = "the text ends where a value should be";
  } else {
    error_ = open_.back() == ']' ? "the text ends inside a list" : "the text ends inside an object";
  }
  error_ += ", at byte " + std::to_string(at);
  return false;
}

common::Result<report::Run> ReportHandler::Result() {
  if (error_.empty() && parsed_ < size_) {
    error_ = "a NUL byte is not JSON, at byte " + std::to_string(parsed_);
  }
  if (!error_.empty()) return {{}, common::Error::New("not a JSON document: " + error_)};
  // Another command's report differs in many fields; the first of them would say less.
  if (command_read_ && command_ != "bench") fault_ = "at the top: not the report of a bench run";
  if (fault_) return {{}, common::Error::New(*fault_)};
  const auto time_of = [](int64_t unix_ns) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(unix_ns)));
  };
  run_.start = time_of(start_ns_);
  run_.end = time_of(end_ns_);
  return {std::move(run_), {}};
}

// The whole file at `path` into *out; false with errno set when it cannot be opened or read.
// A regular file takes one read into a buffer of its size; anything else (a pipe) is read until
// it ends.
bool ReadWholeFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  out->assign(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0,
              '\0');
  size_t have = 0;
  ssize_t n = 0;
  do {
    if (have < out->size()) {
      n = ::read(fd, out->data() + have, out->size() - have);
      if (n > 0) have += static_cast<size_t>(n);
    } else {
      // Full: whether the file ends here (or grew).
      char more[4096];
      n = ::read(fd, more, sizeof more);
      if (n > 0) out->append(more, static_cast<size_t>(n));
      have = out->size();
    }
  } while (n > 0 || (n < 0 && errno == EINTR));
  const int saved = errno;
  ::close(fd);
  out->resize(have);
  errno = saved;
  return n == 0;
}

}  // namespace

common::Result<report::Run> BenchRecordFromTextSax(std::string_view text) {
  const size_t parsed = std::min(text.find('\0'), text.size());
  ReportHandler handler(text.size(), parsed);
  (void)nlohmann::json::sax_parse(text.data(), text.data() + parsed, &handler);
  return handler.Result();
}

common::Result<report::Run> ReadBenchReportSax(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return common::Result<report::Run>{
        {}, common::Error::New("merge: \"" + Printable(path) + "\": " + why)};
  };
  std::string text;
  if (!ReadWholeFile(path, &text)) return fail(std::strerror(errno));
  common::Result<report::Run> run = BenchRecordFromTextSax(text);
  if (run.err) return fail(run.err.str());
  return run;
}

}  // namespace measure
