/*
 * Finds the name a mistyped word most likely meant: a table of synonyms is tried first, then the
 * edit distance to each candidate, both on the lowercased word; an empty result means nothing is
 * near enough.
 */
#include "cli/suggestion.h"

#include <algorithm>

namespace {

// ASCII only, whatever the locale; other bytes pass unchanged, even where char is negative.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view word) {
  std::string lowered(word);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

// The edits that turn |a| into |b|: insertions, deletions, substitutions
// and swaps of two neighbours, each substring edited at most once.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of |a| and the first j of |b|; row and
  // column 0 stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        // A swap costs one edit: "sael" to "seal" is 1, not two substitutions.
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Suggestion(std::string_view word, const std::vector<std::string>& names) {
  const std::string asked = Lowered(word);
  static const struct {
    const char* word;
    const char* meant;
  } kOtherTools[] = {
      {"encrypt", "seal"}, {"enc", "seal"},     {"decrypt", "open"},
      {"dec", "open"},     {"check", "verify"},
  };
  for (const auto& other : kOtherTools) {
    // A synonym whose meaning is not in |names| falls through to the distance search.
    if (asked == other.word && std::find(names.begin(), names.end(), other.meant) != names.end()) {
      return other.meant;
    }
  }
  std::string nearest;
  size_t fewest = 3;  // more than two edits is another word
  for (const std::string& name : names) {
    const size_t edits = Distance(asked, Lowered(name));
    // One edit needs a word of at least three characters, two need five, and an empty word matches
    // nothing; on a tie the earlier name stays.
    if (edits < fewest && edits * 2 < asked.size()) {
      fewest = edits;
      nearest = name;
    }
  }
  return nearest;
}
