// The command a mistyped or foreign command name most likely meant, for the
// usage error that an unknown command gets.

#ifndef ENCRYPTION_CLI_SUGGESTION_H_
#define ENCRYPTION_CLI_SUGGESTION_H_

#include <string>
#include <string_view>
#include <vector>

// The name among |names| that |word| was most likely meant to be, or empty
// when none is near enough to offer. Words that other tools use for the
// same job come first (encrypt and enc mean seal, decrypt and dec open,
// check verify); else the name fewest edits away (a letter added, dropped,
// changed, or two neighbours swapped; case ignored), when at most two
// edits and fewer than half of |word|'s letters, the first listed on a tie.
std::string Suggestion(std::string_view word, const std::vector<std::string>& names);

#endif  // ENCRYPTION_CLI_SUGGESTION_H_
