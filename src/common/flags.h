// Command-line flags from a static table: each program writes its flags once, as a table of
// {name, value placeholder, help line, what the value must be, how it is applied}, and both its
// parser and the flag lines of its help are made from that table.
//
// The words, in order:
//  - "-h" or "--help" (when the program has help): the parse stops there with the help member
//    set, whatever follows;
//  - "--name value" or "--name=value": the flag's apply function takes the value; a flag given
//    twice is applied twice, so a stored value keeps the last one and a list (--threshold)
//    gets both;
//  - any other word of two or more characters that starts with '-' is an unknown flag;
//  - any other word is positional: appended to the program's list, or refused.
// The first fault ends the parse with one error line (no line feed), in the program's words.
//
// Pure functions over constant tables, thread-safe.
#ifndef CHAINPERF_COMMON_FLAGS_H_
#define CHAINPERF_COMMON_FLAGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace common {

// What a flag takes after its name.
enum class FlagArg {
  kValue,     // --name VALUE or --name=VALUE
  kNone,      // --name alone; --name=VALUE is refused
  kOptional,  // --name alone applies Flag::implied; only --name=VALUE gives another value
  kRefused,   // never taken: the error is "--name: " and Flag::help; not in the help
};

template <typename O>
struct Flag {
  std::string_view name = {};   // without the leading "--"
  std::string_view value = {};  // the placeholder in the help ("N", "PATH", "[=true|false]")
  std::string_view help = {};   // the help, lines separated by '\n'
  // Applies `value` (empty for FlagArg::kNone) to the options; any error means the value is
  // unusable, and FlagTexts::bad_value says so.
  Error (*apply)(std::string_view value, O* options) = nullptr;
  // What the value must be, for the error texts ("a count from 1 to 1024", "a file name").
  std::string_view need = "a value";
  FlagArg arg = FlagArg::kValue;
  std::string_view implied = {};  // the value of a bare FlagArg::kOptional flag
  std::string_view section = {};  // the help's heading above this flag; empty: the one before
};

// The error texts of a program. In each, these are replaced: {flag} the word up to any '=',
// {word} the whole word, {value} the value, {qword} and {qvalue} the same quoted (common::Quote),
// {need} the flag's Flag::need, {error} the apply function's error text.
struct FlagTexts {
  std::string_view prefix = {};      // before every error: "bench: "
  std::string_view unknown = {};     // an unknown flag
  std::string_view missing = {};     // a flag without its value at the end of the words
  std::string_view no_value = {};    // a FlagArg::kNone flag given a value
  std::string_view bad_value = {};   // an apply function refused the value
  std::string_view positional = {};  // a positional word where the program takes none
};

// One program's flags. REQUIRES: the tables outlive the parse (they are static constants).
template <typename O>
struct FlagTable {
  std::span<const Flag<O>> flags;
  FlagTexts texts;
  bool O::*help = nullptr;  // set by -h and --help; null: those are unknown flags
  std::vector<std::string> O::*positional = nullptr;  // null: positional words are refused
};

namespace internal {

// One word taken apart: the flag's name (without "--") and its inline value, if any.
struct FlagWord {
  bool is_flag = false;   // starts with '-' and is longer than one character
  std::string_view flag;  // up to any '='
  std::string_view name;  // `flag` without its leading "--"; empty when not a "--" word
  bool has_value = false;
  std::string_view value;
};
FlagWord SplitFlagWord(std::string_view word);

// `text` with the placeholders of FlagTexts filled in.
struct FlagFields {
  std::string_view flag = {}, word = {}, value = {}, need = {}, error = {};
};
Error FlagError(std::string_view prefix, std::string_view text, const FlagFields& fields);

// The help's flag lines of one table (see FlagHelp).
struct FlagDoc {
  std::string_view name, value, help, section;
  bool hidden = false;
};
std::string FormatFlagLines(std::span<const FlagDoc> docs);
std::string FormatSynopsis(std::string_view lead, std::span<const FlagDoc> docs);

template <typename O>
std::vector<FlagDoc> Docs(const FlagTable<O>& table) {
  std::vector<FlagDoc> docs;
  for (const Flag<O>& f : table.flags) {
    docs.push_back({f.name, f.value, f.help, f.section, f.arg == FlagArg::kRefused});
  }
  return docs;
}

}  // namespace internal

// Parses `args` with `table` onto `options` (the program's defaults). On failure the value is
// the default Options and the error is one line: FlagTexts::prefix and the fault.
template <typename O>
[[nodiscard]] Result<O> ParseFlags(const FlagTable<O>& table,
                                   std::span<const std::string_view> args, O options = {}) {
  const FlagTexts& t = table.texts;
  const auto fail = [&t](std::string_view text, const internal::FlagFields& fields) {
    return Result<O>{{}, internal::FlagError(t.prefix, text, fields)};
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (table.help != nullptr && (word == "-h" || word == "--help")) {
      options.*table.help = true;
      return {std::move(options), {}};
    }
    const internal::FlagWord w = internal::SplitFlagWord(word);
    if (!w.is_flag) {
      if (table.positional == nullptr) return fail(t.positional, {.word = word});
      (options.*table.positional).emplace_back(word);
      continue;
    }
    const Flag<O>* flag = nullptr;
    for (const Flag<O>& f : table.flags) {
      if (!w.name.empty() && f.name == w.name) flag = &f;
    }
    internal::FlagFields fields{.flag = w.flag, .word = word, .value = w.value};
    if (flag == nullptr) return fail(t.unknown, fields);
    fields.need = flag->need;
    switch (flag->arg) {
      case FlagArg::kRefused:
        return fail("{flag}: " + std::string(flag->help), fields);
      case FlagArg::kNone:
        if (w.has_value) return fail(t.no_value, fields);
        break;
      case FlagArg::kOptional:
        if (!w.has_value) fields.value = flag->implied;
        break;
      case FlagArg::kValue:
        if (!w.has_value) {
          if (i + 1 >= args.size()) return fail(t.missing, fields);
          fields.value = args[++i];
        }
        break;
    }
    if (Error err = flag->apply(fields.value, &options)) {
      fields.error = err.message();
      return fail(t.bad_value, fields);
    }
  }
  return {std::move(options), {}};
}

// The flag lines of the help: "  --name VALUE  help", the helps aligned in one column, a help's
// further lines under its first, each section's heading ("rate:") above its first flag.
// FlagArg::kRefused flags are left out. Each line ends in a line feed.
template <typename O>
std::string FlagHelp(const FlagTable<O>& table) {
  return internal::FormatFlagLines(internal::Docs(table));
}

// `lead` followed by "[--name VALUE]" for each flag, wrapped before 80 columns with the
// continuation lines under the first flag; ends in a line feed.
template <typename O>
std::string FlagSynopsis(std::string_view lead, const FlagTable<O>& table) {
  return internal::FormatSynopsis(lead, internal::Docs(table));
}

}  // namespace common

#endif  // CHAINPERF_COMMON_FLAGS_H_
