#include "common/flags.h"

#include <algorithm>

#include "common/quote.h"

namespace common::internal {
namespace {

// The help column: two spaces, the flag and its placeholder, at least two spaces.
constexpr size_t kIndent = 2;
constexpr size_t kGap = 2;
constexpr size_t kSynopsisWidth = 80;

std::string FlagAndValue(const FlagDoc& d) {
  std::string s = "--" + std::string(d.name);
  if (d.value.empty()) return s;
  if (d.value.front() != '[' && d.value.front() != '=') s += ' ';
  return s + std::string(d.value);
}

}  // namespace

FlagWord SplitFlagWord(std::string_view word) {
  FlagWord w;
  w.is_flag = word.size() > 1 && word.front() == '-';
  if (!w.is_flag) return w;
  w.flag = word;
  if (size_t eq = word.find('='); eq != std::string_view::npos) {
    w.flag = word.substr(0, eq);
    w.has_value = true;
    w.value = word.substr(eq + 1);
  }
  if (w.flag.starts_with("--")) w.name = w.flag.substr(2);
  return w;
}

Error FlagError(std::string_view text, const FlagFields& fields) {
  // A flag name shows as it is unless it is not printable text.
  const std::string quoted_flag = Quote(fields.flag);
  const bool plain_flag = quoted_flag.size() == fields.flag.size() + 2;
  // kBadFlagValue's text is itself a template. Told by its text, not its address: a literal
  // may stand at more than one address (AddressSanitizer keeps each unit's copy apart).
  std::string error(fields.error);
  if (fields.error == kBadFlagValueRep.text)
    error = "want " + std::string(fields.need);
  struct Field {
    std::string_view key;
    std::string_view value;
    bool quoted;
  };
  const Field kFields[] = {{"{flag}", fields.flag, !plain_flag},
                           {"{word}", fields.word, false},
                           {"{value}", fields.value, false},
                           {"{qword}", fields.word, true},
                           {"{qvalue}", fields.value, true},
                           {"{need}", fields.need, false},
                           {"{error}", error, false}};
  std::string out;
  while (!text.empty()) {
    const size_t open = text.find('{');
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    const Field* field = nullptr;
    for (const Field& f : kFields) {
      if (text.starts_with(f.key)) field = &f;
    }
    if (field == nullptr) {
      out += '{';
      text.remove_prefix(1);
      continue;
    }
    out += field->quoted ? Quote(field->value) : std::string(field->value);
    text.remove_prefix(field->key.size());
  }
  return Error::New(std::move(out));
}

std::string FormatFlagLines(std::span<const FlagDoc> docs) {
  size_t column = 0;
  for (const FlagDoc& d : docs) {
    if (!d.hidden) column = std::max(column, kIndent + FlagAndValue(d).size() + kGap);
  }
  std::string out;
  for (const FlagDoc& d : docs) {
    if (d.hidden) continue;
    if (!d.section.empty()) out += std::string(d.section) + ":\n";
    std::string line = std::string(kIndent, ' ') + FlagAndValue(d);
    std::string_view help = d.help;
    while (true) {
      const size_t nl = help.find('\n');
      line.resize(column, ' ');
      out += line + std::string(help.substr(0, nl)) + "\n";
      if (nl == std::string_view::npos) break;
      help.remove_prefix(nl + 1);
      line.clear();
    }
  }
  return out;
}

std::string FormatSynopsis(std::string_view lead, std::span<const FlagDoc> docs) {
  std::string out(lead);
  const size_t indent = lead.size() + 1;
  size_t line_start = 0;
  for (const FlagDoc& d : docs) {
    if (d.hidden) continue;
    const std::string item = "[" + FlagAndValue(d) + "]";
    if (out.size() - line_start + 1 + item.size() > kSynopsisWidth) {
      out += "\n";
      line_start = out.size();
      out += std::string(indent - 1, ' ');
    }
    out += " " + item;
  }
  return out + "\n";
}

}  // namespace common::internal
