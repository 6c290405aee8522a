#include "report/files/run_json.h"

#include <charconv>
#include <variant>

#include "common/json_text.h"
#include "report/model/catalogue.h"
#include "report/model/figures_json.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

void AppendNumber(int64_t v, std::string& out) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void AppendNumber(uint64_t v, std::string& out) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// `before` (the separator and the key, plain ASCII) and the value.
template <typename T>
void AppendMember(std::string_view before, T value, std::string& out) {
  out += before;
  AppendNumber(value, out);
}

void AppendSparse(const SparseHistogram& h, std::string& out) {
  AppendMember("\"count\":", h.count, out);
  AppendMember(",\"sum_ns\":", h.sum, out);
  AppendMember(",\"min_ns\":", h.min, out);
  AppendMember(",\"max_ns\":", h.max, out);
  out += ",\"buckets\":[";
  bool first = true;
  for (const auto& [index, count] : h.buckets) {
    out += first ? "[" : ",[";
    first = false;
    AppendNumber(int64_t{index}, out);
    out += ',';
    AppendNumber(count, out);
    out += ']';
  }
  out += "]}";
}

// One second as compact JSON, written straight from the record: the series is the bulk of a
// long run's report, and a document of it would take many times the memory of its text.
void AppendSecond(const Second& s, std::string& out) {
  out += '{';
  AppendMember("\"unix_s\":", s.unix_s, out);
  for (const SecondCountField& f : kSecondCountFields) {
    out += ",\"";
    out += f.name;
    out += "\":";
    AppendNumber(s.*f.member, out);
  }
  // Readable percentiles before the histograms they come from.
  Histogram whole[std::size(kSecondHistogramFields)];
  for (size_t i = 0; i < std::size(kSecondHistogramFields); ++i) {
    whole[i] = (s.*kSecondHistogramFields[i].member).ToHistogram();
    for (const Percentile* p : kSecondPercentiles) {
      out += ",\"";
      out += kSecondHistogramFields[i].name;
      out += '_';
      out += p->json_key;
      out += "\":";
      AppendNumber(whole[i].Percentile(p->q), out);
    }
  }
  for (const SecondHistogramField& f : kSecondHistogramFields) {
    out += ",\"";
    out += f.name;
    out += "\":{";
    AppendSparse(s.*f.member, out);
  }
  out += '}';
}

std::string Dump(const Json& j) { return common::JsonText(j); }

// Appends `j` laid out for reading at nesting `depth`: an object one member a line, indented by
// two spaces a level; a list one element a line, each element compact.
void AppendLaidOut(const Json& j, int depth, std::string& out) {
  const std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
  if (j.is_object() && !j.empty()) {
    out += '{';
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += it == j.begin() ? "\n" : ",\n";
      out += indent + Dump(it.key()) + ": ";
      AppendLaidOut(it.value(), depth + 1, out);
    }
    out += '\n' + indent.substr(2) + '}';
  } else if (j.is_array() && !j.empty()) {
    out += '[';
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += it == j.begin() ? "\n" : ",\n";
      out += indent + Dump(*it);
    }
    out += '\n' + indent.substr(2) + ']';
  } else {
    out += Dump(j);
  }
}

}  // namespace

nlohmann::ordered_json RunToJson(const Run& run) {
  Json j = RunHeadJson(run);
  Json& series = j["series"];
  std::string text;
  for (const Second& s : run.series) {
    text.clear();
    AppendSecond(s, text);
    series.push_back(Json::parse(text));
  }
  return j;
}

std::string FiguresJson(const Run& run, const nlohmann::ordered_json& extra) {
  Json j = FiguresDocument(run);
  for (const auto& [key, value] : extra.items()) j[key] = value;
  return Dump(j) + "\n";
}

std::string RunJson(const Run& run, bool indent, const nlohmann::ordered_json& extra) {
  Json head = RunHeadJson(run);
  for (const auto& [key, value] : extra.items()) head[key] = value;
  std::string out = "{";
  for (auto it = head.begin(); it != head.end(); ++it) {
    if (it != head.begin()) out += ',';
    if (indent) out += "\n  ";
    out += Dump(it.key()) + (indent ? ": " : ":");
    if (it.key() != "series" || run.series.empty()) {
      if (indent) {
        AppendLaidOut(it.value(), 1, out);
      } else {
        out += Dump(it.value());
      }
      continue;
    }
    out += '[';
    for (size_t i = 0; i < run.series.size(); ++i) {
      if (i > 0) out += ',';
      if (indent) out += "\n    ";
      AppendSecond(run.series[i], out);
    }
    out += indent ? "\n  ]" : "]";
  }
  out += indent ? "\n}\n" : "}\n";
  return out;
}

}  // namespace report
