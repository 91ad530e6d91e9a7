/*
 * Decides by shell patterns which files and folders are left out, and reads such patterns from a
 * file. The constructor sorts each pattern once into name or path, and for folders only or not.
 * Patterns and names both pass through platform::NameKey, so that they are compared in the same
 * form.
 */
#include "cli/exclusions.h"

#include <cstdint>

#include "cli/glob.h"
#include "cli/operations.h"
#include "platform/error_text.h"
#include "platform/folders.h"

namespace {

// The most a pattern file may hold: patterns, not data.
constexpr size_t kLargestPatternFile = 1 << 20;

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& given : patterns) {
    std::string glob = given;
    // A trailing slash limits the pattern to folders and is dropped before the search for a slash,
    // so "build/" still matches by name at any depth. A leading slash is dropped after it:
    // "/build" counts as a path and matches only directly below the folder named.
    const bool folders = glob.size() > 1 && glob.back() == '/';
    while (glob.size() > 1 && glob.back() == '/') glob.pop_back();
    bool path = glob.find('/') != std::string::npos;
    while (!glob.empty() && glob.front() == '/') glob.erase(0, 1);
    if (glob.empty()) continue;  // "/" alone: the folder named itself, never left out
    patterns_.push_back({platform::NameKey(glob), path, folders});
  }
}

bool Exclusions::Excludes(const std::string& path, const std::string& name, bool folder) const {
  if (patterns_.empty()) return false;
  const std::string nameKey = platform::NameKey(name);
  const std::string pathKey = platform::NameKey(path);
  for (const Pattern& pattern : patterns_) {
    if (pattern.folders && !folder) continue;
    if (GlobMatches(pattern.glob, pattern.path ? pathKey : nameKey)) return true;
  }
  return false;
}

// For callers that have a name but no path: patterns with a path are passed over, as there is
// nothing to compare them with.
bool Exclusions::ExcludesName(const std::string& name, bool folder) const {
  if (patterns_.empty()) return false;
  const std::string nameKey = platform::NameKey(name);
  for (const Pattern& pattern : patterns_) {
    if (pattern.folders && !folder) continue;
    if (!pattern.path && GlobMatches(pattern.glob, nameKey)) return true;
  }
  return false;
}

// Returns nullopt on success, else the reason. Patterns are appended, so several files can fill
// one list; a failed read adds none.
std::optional<std::string> ReadPatternFile(const std::string& path,
                                           std::vector<std::string>* patterns) {
  Bytes content(kLargestPatternFile);
  const platform::SourceRead read =
      platform::ReadSource(kNoFolder, path, true, content.data(), content.size());
  switch (read.result) {
    case platform::SourceResult::kRead:
      break;
    case platform::SourceResult::kMissing:
      return std::string(refusal::kNoSuchFile);
    case platform::SourceResult::kFolder:
      return std::string(refusal::kIsFolder);
    case platform::SourceResult::kNotRegular:
      return std::string(refusal::kNotRegular);
    case platform::SourceResult::kTooLarge:
      return "too large for a file of patterns (at most 1 MiB)";
    case platform::SourceResult::kLink:
    case platform::SourceResult::kFailed:
      return std::string(platform::ErrorText(read.error));
  }
  // Cuts off the unused rest of the buffer, whose zero bytes would otherwise end up in the last
  // pattern.
  content.resize(static_cast<size_t>(read.size));
  std::string line;
  const auto take = [&] {
    // Lets files with CRLF line ends work.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a # in the first column makes a comment; " #a" is a pattern, its space included.
    if (line.find_first_not_of(" \t") != std::string::npos && line[0] != '#') {
      patterns->push_back(line);
    }
    line.clear();
  };
  for (const uint8_t byte : content) {
    if (byte == '\n') {
      take();
    } else {
      line += static_cast<char>(byte);
    }
  }
  // Takes a last line without a newline; after a final newline |line| is empty and nothing is
  // added.
  take();
  return std::nullopt;
}
