/*
 * Turns flag and command tables into the text of bash completion scripts, one for a tool with
 * subcommands and one for a program that has only flags. Both builders pass their flag table
 * through one shared step, which sorts each visible flag by what may follow it: a file name, a
 * fixed set of words or something free. That yields ready-made case arms on the previous word, and
 * each builder places them ahead of its other completions, so a flag's value is settled before
 * flag names are offered.
 */
#include "manual/completion.h"

#include <algorithm>
#include <cctype>

namespace manual {
namespace {

// The result goes inside compgen -W, which splits its list on whitespace and expands it, so a word
// must hold no spaces or shell metacharacters.
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The body of a `case "$prev" in` that completes the flags' values, and the flags that take
// one; `indent` before each line.
struct FlagWords {
  std::vector<std::string> names;  // "--rate", every flag that is not hidden
  std::string value_cases;         // --arrivals) COMPREPLY=(...); return ;;
};

// Flags with listed words get an arm each, while file flags and free-form flags are gathered and
// share one arm per group. Every arm ends in return, which keeps the script from going on to offer
// flag names in a value's place.
FlagWords Flags(std::span<const common::FlagDoc> flags, std::string_view indent) {
  FlagWords out;
  std::vector<std::string> files, values;
  for (const common::FlagDoc& f : flags) {
    if (f.hidden) continue;
    const std::string name = "--" + std::string(f.name);
    out.names.push_back(name);
    // Other kinds of flag are still offered by name but get no arm, so the word after one
    // completes as if the flag were not there.
    if (f.arg != common::FlagArg::kValue) continue;
    // Tested before the word list, so a flag that matches both completes file names.
    if (TakesFile(f)) {
      files.push_back(name);
    } else if (std::vector<std::string> words = ValueWords(f); !words.empty()) {
      out.value_cases += std::string(indent) + name + ") COMPREPLY=($(compgen -W \"" + Join(words) +
                         "\" -- \"$cur\")); return ;;\n";
    } else {
      values.push_back(name);
    }
  }
  // Builds a shell case pattern: --a and --b become --a|--b.
  const auto alternatives = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
    return out;
  };
  // With no names the arm would start with a bare ")", a syntax error in bash.
  if (!files.empty()) {
    out.value_cases += std::string(indent) + alternatives(files) +
                       ") compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "
                       "\"$cur\")); return ;;\n";
  }
  // A value nothing lists: no completion rather than the flags.
  if (!values.empty())
    out.value_cases += std::string(indent) + alternatives(values) + ") return ;;\n";
  return out;
}

}  // namespace

// All or nothing: one alternative that is empty or holds anything but lower-case letters and "-"
// discards the whole list. "[=on|off]" is 9 characters, so substr(2, 6) leaves "on|off", which
// gives "on" and "off"; a value without "|" gives none.
std::vector<std::string> ValueWords(const common::FlagDoc& flag) {
  std::string_view v = flag.value;
  if (v.starts_with("[=") && v.ends_with("]")) v = v.substr(2, v.size() - 3);
  if (v.find('|') == std::string_view::npos) return {};
  std::vector<std::string> words;
  while (true) {
    const size_t bar = v.find('|');
    const std::string_view w = v.substr(0, bar);
    const bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return std::islower(static_cast<unsigned char>(c)) || c == '-';
    });
    if (!plain) return {};  // a placeholder such as I/N|auto/N or OUT.json|OUT.html
    words.emplace_back(w);
    if (bar == std::string_view::npos) return words;
    v = v.substr(bar + 1);
  }
}

// Case-sensitive substring tests: upper-case placeholders or ".json" in the value, lower-case
// words in the need text.
bool TakesFile(const common::FlagDoc& flag) {
  const auto has = [](std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
  };
  return has(flag.value, "PATH") || has(flag.value, "FILE") || has(flag.value, ".json") ||
         has(flag.need, "path") || has(flag.need, "file");
}

std::string ToolCompletion(std::span<const tool::CommandManual> commands) {
  std::vector<std::string> own, node;
  // A command that takes a node is typed after it, as word 2; the others are word 1. The script's
  // `first` is the index of the word after the command, 3 or 2 accordingly.
  for (const tool::CommandManual& c : commands) {
    (c.takes_node ? node : own).emplace_back(c.name);
  }
  std::string own_alternatives;
  for (const std::string& n : own) own_alternatives += (own_alternatives.empty() ? "" : "|") + n;
  std::string out =
      "# bash completion of chainperf, written at build time from its command and flag tables.\n"
      "_chainperf() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local cmd first\n"
      "  COMPREPLY=()\n"
      "  case ${COMP_WORDS[1]} in\n"
      "    " +
      own_alternatives +
      ")\n"
      "      cmd=${COMP_WORDS[1]}; first=2 ;;\n"
      "    *)\n"
      "      if ((COMP_CWORD == 1)); then\n"
      "        COMPREPLY=($(compgen -W \"-h " +
      Join(own) +
      "\" -- \"$cur\")); return\n"
      "      fi\n"
      "      if ((COMP_CWORD == 2)); then\n"
      "        COMPREPLY=($(compgen -W \"-h " +
      Join(node) +
      "\" -- \"$cur\")); return\n"
      "      fi\n"
      "      cmd=${COMP_WORDS[2]}; first=3 ;;\n"
      "  esac\n"
      "  case $cmd in\n";
  for (const tool::CommandManual& c : commands) {
    // No arm is needed here, as COMPREPLY was already emptied.
    if (c.flags.empty() && c.workloads.empty() && !c.file_arguments) continue;
    const FlagWords flags = Flags(c.flags, "        ");
    std::vector<std::string> workloads(c.workloads.begin(), c.workloads.end());
    out += "    " + std::string(c.name) + ")\n";
    if (!flags.value_cases.empty()) {
      out += "      case $prev in\n" + flags.value_cases + "      esac\n";
    }
    // This returns whatever was typed, so flags are not offered in the first position of a command
    // that has workloads.
    if (!workloads.empty()) {
      out +=
          "      if ((COMP_CWORD == first)); then\n"
          "        COMPREPLY=($(compgen -W \"" +
          Join(workloads) +
          "\" -- \"$cur\")); return\n"
          "      fi\n";
    }
    out +=
        "      if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"" +
        Join(flags.names) + " -h --help\" -- \"$cur\"))\n";
    // Adds an else to the "$cur == -*" test opened above; the "fi" below closes it either way.
    if (c.file_arguments) {
      out +=
          "      else\n"
          "        compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    }
    out += "      fi ;;\n";
  }
  out +=
      "  esac\n"
      "}\n"
      "complete -F _chainperf chainperf\n";
  return out;
}

// Without subcommands no word positions matter: any word that does not follow a value flag is
// completed from the flag names, even when nothing is typed yet.
std::string DevnodeCompletion(std::span<const common::FlagDoc> flags) {
  const FlagWords words = Flags(flags, "    ");
  return "# bash completion of chainperf-devnode, written at build time from its flag table.\n"
         "_chainperf_devnode() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  COMPREPLY=()\n"
         "  case $prev in\n" +
         words.value_cases +
         "  esac\n"
         "  COMPREPLY=($(compgen -W \"" +
         Join(words.names) +
         " -h --help\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _chainperf_devnode chainperf-devnode\n";
}

}  // namespace manual
