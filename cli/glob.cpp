#include "cli/glob.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using Byte = unsigned char;

// Whether the set that starts at |pattern[at]| ("[") holds |c|; |*length| is
// set to the set's length. False, with |*length| 0, when it is never closed.
bool SetHolds(std::string_view pattern, size_t at, Byte c, size_t* length) {
  size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool held = false;
  for (bool first = true; i < pattern.size(); first = false) {
    if (pattern[i] == ']' && !first) {
      *length = i + 1 - at;
      return held != negated;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const Byte low = static_cast<Byte>(pattern[i++]);
    Byte high = low;
    // "a-z"; a "-" before the closing "]" is itself.
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      i += pattern[i + 1] == '\\' && i + 2 < pattern.size() ? 2 : 1;
      high = static_cast<Byte>(pattern[i++]);
    }
    if (low <= c && c <= high) held = true;
  }
  *length = 0;
  return false;
}

// Whether the one element of |pattern| at |at| (not "*") matches |c|; its
// length goes to |*length| either way.
bool ElementMatches(std::string_view pattern, size_t at, Byte c, size_t* length) {
  switch (pattern[at]) {
    case '?':
      *length = 1;
      return true;
    case '\\':
      if (at + 1 < pattern.size()) {
        *length = 2;
        return static_cast<Byte>(pattern[at + 1]) == c;
      }
      break;
    case '[': {
      const bool held = SetHolds(pattern, at, c, length);
      if (*length != 0) return held;
      break;  // never closed: a "[" itself
    }
    default:
      break;
  }
  *length = 1;
  return static_cast<Byte>(pattern[at]) == c;
}

// One name against one name's pattern. A "*" that the rest fails after
// takes one byte more; only the last "*" need be tried again, as whatever an
// earlier one would take, the last can take instead.
bool NameMatches(std::string_view pattern, std::string_view text) {
  constexpr size_t kNone = std::string_view::npos;
  size_t p = 0, t = 0, starP = kNone, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    size_t length = 0;
    if (p < pattern.size() && ElementMatches(pattern, p, static_cast<Byte>(text[t]), &length)) {
      p += length;
      ++t;
      continue;
    }
    if (starP == kNone) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The names of |text| between its "/"s; in a pattern, "\/" parts names too.
std::vector<std::string> Names(std::string_view text, bool pattern) {
  std::vector<std::string> names(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern && text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') continue;
    if (text[i] == '/') {
      names.emplace_back();
    } else {
      names.back() += text[i];
    }
  }
  return names;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
  if (pattern.find('/') == std::string_view::npos && text.find('/') == std::string_view::npos) {
    return NameMatches(pattern, text);
  }
  const std::vector<std::string> patterns = Names(pattern, true);
  const std::vector<std::string> names = Names(text, false);
  if (patterns.size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!NameMatches(patterns[i], names[i])) return false;
  }
  return true;
}
