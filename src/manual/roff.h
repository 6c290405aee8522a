// The few pieces of roff (man(7)) the manual pages are written in, and the flag items both pages
// share.
// Pure functions, thread-safe.
#ifndef CHAINPERF_MANUAL_ROFF_H_
#define CHAINPERF_MANUAL_ROFF_H_

#include <span>
#include <string>
#include <string_view>

#include "common/flags.h"

namespace manual {

// `text` as roff text: '\' as \e, '-' as \- (so that options copy as they read), a line that
// would start with '.' or '\'' behind \&, each character beyond ASCII as \[uXXXX], a line feed
// as a space (a flag's help lines are one paragraph).
std::string Roff(std::string_view text);

// "--name VALUE" as the help writes it ("--verify[=true|false]", "--force"), in roff: the name
// in bold, the placeholder in italics.
std::string FlagTag(const common::FlagDoc& flag);

// One ".TP" item per flag that is not hidden, with its help; a section's heading ("rate") as a
// paragraph of its own above its first flag.
std::string FlagItems(std::span<const common::FlagDoc> flags);

}  // namespace manual

#endif  // CHAINPERF_MANUAL_ROFF_H_
