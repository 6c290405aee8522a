// Command-line flags from a static table: each program writes its flags once, as a table of
// {name, value placeholder, help line, what the value must be, how it is applied}, and both its
// parser and the flag lines of its help are made from that table.
//
// A command's flags may be made of several tables: JoinFlags puts tables together, and
// FlagsWithin turns the rows of a part (a member struct) into rows of the whole, so that two
// programs share the rows of what they have in common (bench's workload flags, which capacity
// takes too). SetCount, SetText, SetDuration and SetTrue are the apply functions of plain
// members, reading values with common/values.h.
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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/values.h"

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

// The one set of flag errors of every program, after the program's prefix ("bench: ", which
// the caller puts in front); {flag} is the word up to any '=' (quoted by common::Quote when it
// is not printable text), {qword} and {qvalue} the word and the value quoted, {need} the
// flag's Flag::need:
//   unknown flag --bogus
//   --rate needs a value
//   --force takes no value
//   --rate "x": want a positive number of arrivals a second   (the apply gave kBadFlagValue)
//   --threshold "p99 <": <the apply function's own error>
//   --privkey: <the refused flag's help>
//   unexpected argument "x" (flags are --name value)            (a program without positional
//                                                                 words)

// The error an apply function gives for a value that is not what Flag::need says; any other
// error's text is shown instead of "want {need}".
inline constexpr Error::Rep kBadFlagValueRep{"want {need}"};
inline constinit const Error kBadFlagValue{kBadFlagValueRep};

// kBadFlagValue unless `ok`.
inline Error CheckFlagValue(bool ok) { return ok ? Error() : kBadFlagValue; }

// One program's flags. REQUIRES: the tables outlive the parse (they are static constants).
template <typename O>
struct FlagTable {
  std::span<const Flag<O>> flags;
  bool O::*help = nullptr;  // set by -h and --help; null: those are unknown flags
  std::vector<std::string> O::*positional = nullptr;  // null: positional words are refused
};

// What the help, the manual page and the shell completion say of a flag: its row without the
// apply function. `hidden` (FlagArg::kRefused) flags are in no help, page or completion.
struct FlagDoc {
  std::string_view name = {}, value = {}, help = {}, section = {}, need = {};
  FlagArg arg = FlagArg::kValue;
  bool hidden = false;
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

// The texts of the flag errors (see above).
struct FlagTexts {
  std::string_view unknown, missing, no_value, bad_value, positional;
};
inline constexpr FlagTexts kFlagTexts = {
    .unknown = "unknown flag {flag}",
    .missing = "{flag} needs a value",
    .no_value = "{flag} takes no value",
    .bad_value = "{flag} {qvalue}: {error}",
    .positional = "unexpected argument {qword} (flags are --name value)"};

// `text` with the placeholders filled in; {error} is itself filled in (kBadFlagValue's
// "want {need}").
struct FlagFields {
  std::string_view flag = {}, word = {}, value = {}, need = {}, error = {};
};
Error FlagError(std::string_view text, const FlagFields& fields);

std::string FormatFlagLines(std::span<const FlagDoc> docs);
std::string FormatSynopsis(std::string_view lead, std::span<const FlagDoc> docs);

}  // namespace internal

// The rows of `table`, in its order.
template <typename O>
std::vector<FlagDoc> FlagDocs(const FlagTable<O>& table) {
  std::vector<FlagDoc> docs;
  for (const Flag<O>& f : table.flags) {
    docs.push_back({f.name, f.value, f.help, f.section, f.need, f.arg, f.arg == FlagArg::kRefused});
  }
  return docs;
}

// Parses `args` with `table` onto `options` (the program's defaults). On failure the value is
// the default Options and the error is one line (without the program's prefix).
template <typename O>
[[nodiscard]] Result<O> ParseFlags(const FlagTable<O>& table,
                                   std::span<const std::string_view> args, O options = {}) {
  constexpr const internal::FlagTexts& t = internal::kFlagTexts;
  const auto fail = [](std::string_view text, const internal::FlagFields& fields) {
    return Result<O>{{}, internal::FlagError(text, fields)};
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
  return internal::FormatFlagLines(FlagDocs(table));
}

// `lead` followed by "[--name VALUE]" for each flag, wrapped before 80 columns with the
// continuation lines under the first flag; ends in a line feed.
template <typename O>
std::string FlagSynopsis(std::string_view lead, const FlagTable<O>& table) {
  return internal::FormatSynopsis(lead, FlagDocs(table));
}

// The class and type of a member pointer.
template <auto kMember>
struct MemberOf;
template <typename C, typename T, T C::*kMember>
struct MemberOf<kMember> {
  using Class = C;
  using Type = T;
};

// The member at the end of a path of member pointers from a Class: &A::b, &B::c is a->b.c.
template <auto kFirst, auto... kRest>
constexpr auto& MemberAt(typename MemberOf<kFirst>::Class* o) {
  if constexpr (sizeof...(kRest) == 0) {
    return o->*kFirst;
  } else {
    return MemberAt<kRest...>(&(o->*kFirst));
  }
}
template <auto kFirst, auto...>
struct PathOf {
  using Class = typename MemberOf<kFirst>::Class;
};

// Apply functions of the member at a path: a count from kMin to kMax (common::ParseCount), a
// text that is not empty, a duration of at least kMinNs (common::ParseDuration), true for a
// flag without a value.
template <int64_t kMin, int64_t kMax, auto... kPath>
Error SetCount(std::string_view v, typename PathOf<kPath...>::Class* o) {
  const std::optional<int64_t> n = ParseCount(v, kMin, kMax);
  auto& field = MemberAt<kPath...>(o);
  if (n) field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
  return CheckFlagValue(n.has_value());
}
template <auto... kPath>
Error SetText(std::string_view v, typename PathOf<kPath...>::Class* o) {
  MemberAt<kPath...>(o) = std::string(v);
  return CheckFlagValue(!v.empty());
}
template <int64_t kMinNs, auto... kPath>
Error SetDuration(std::string_view v, typename PathOf<kPath...>::Class* o) {
  const std::optional<std::chrono::nanoseconds> d = ParseDuration(v);
  if (d) MemberAt<kPath...>(o) = *d;
  return CheckFlagValue(d && d->count() >= kMinNs);
}
template <auto... kPath>
Error SetTrue(std::string_view, typename PathOf<kPath...>::Class* o) {
  MemberAt<kPath...>(o) = true;
  return {};
}

// The tables `parts` one after the other.
template <typename O, size_t... kN>
constexpr std::array<Flag<O>, (kN + ...)> JoinFlags(const std::array<Flag<O>, kN>&... parts) {
  std::array<Flag<O>, (kN + ...)> all{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + at), at += kN), ...);
  return all;
}

namespace internal {

template <auto kPart, const auto& kRows, size_t kI>
Error ApplyWithin(std::string_view v, typename MemberOf<kPart>::Class* o) {
  if (kRows[kI].apply == nullptr) return CheckFlagValue(false);
  return kRows[kI].apply(v, &(o->*kPart));
}

template <auto kPart, const auto& kRows, size_t... kI>
constexpr auto FlagsWithin(std::index_sequence<kI...>) {
  using Whole = typename MemberOf<kPart>::Class;
  return std::array<Flag<Whole>, sizeof...(kI)>{
      Flag<Whole>{.name = kRows[kI].name,
                  .value = kRows[kI].value,
                  .help = kRows[kI].help,
                  // Decided on the row's kind, not by comparing its function with null: GCC
                  // does not take that comparison as a constant under -fsanitize=address.
                  .apply = kRows[kI].arg == FlagArg::kRefused ? nullptr
                                                               : &ApplyWithin<kPart, kRows, kI>,
                  .need = kRows[kI].need,
                  .arg = kRows[kI].arg,
                  .implied = kRows[kI].implied,
                  .section = kRows[kI].section}...};
}

}  // namespace internal

// The rows `kRows` of the part `kPart` (a member pointer Whole::*) as rows of Whole: each
// applies its value to that member.
template <auto kPart, const auto& kRows>
constexpr auto FlagsWithin() {
  return internal::FlagsWithin<kPart, kRows>(std::make_index_sequence<std::size(kRows)>());
}

}  // namespace common

#endif  // CHAINPERF_COMMON_FLAGS_H_
