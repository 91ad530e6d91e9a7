/*
 * Converts file names from UTF-8 to UTF-16 and turns the command's paths into one flat list of
 * jobs. A named file becomes a job directly, while a folder goes through a recursive walk that
 * appends to the same list. A last pass over the whole list settles clashes of destination, so the
 * order in which jobs were added decides who wins.
 */
#include "cli/paths.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::u16string> ToUtf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 2 and ends as U+20AC.
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return std::nullopt;
    if (c >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
      out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

namespace {

// |folder| must already be canonical, as only |path| is resolved here. Comparing whole components
// keeps /a/out2 from counting as inside /a/out; the folder itself does count. An empty |folder|
// would match everything, hence the early false.
bool IsInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (error || folder.empty()) return false;
  const auto [end, rest] =
      std::mismatch(folder.begin(), folder.end(), canonical.begin(), canonical.end());
  return end == folder.end();
}

// Adds the files below |folder| in name order, going into sub-folders but
// not through links to them.
void Walk(const fs::path& folder, const fs::path& target, const fs::path& skip,
          std::vector<Job>* jobs) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  // An error part-way drops the entries already read: the folder becomes a single job with a
  // problem.
  if (error) {
    jobs->push_back({folder, target, "cannot read the folder: " + error.message()});
    return;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& entry : entries) {
    const fs::path destination = target / entry.path().filename();
    if (IsInside(entry.path(), skip)) continue;
    // is_directory follows links, so this test must come before the plain folder one, or a link
    // back to a parent would be walked round and round.
    if (entry.is_symlink(error) && entry.is_directory(error)) {
      jobs->push_back({entry.path(), destination, "is a link to a folder, not followed"});
    } else if (entry.is_directory(error)) {
      Walk(entry.path(), destination, skip, jobs);
    } else {
      jobs->push_back({entry.path(), destination, {}});
    }
  }
}

}  // namespace

std::vector<Job> CollectJobs(const std::vector<std::string>& paths, const fs::path& outDir) {
  std::error_code error;
  fs::path out = fs::weakly_canonical(outDir, error);
  if (error || outDir.empty()) out.clear();
  std::vector<Job> jobs;
  for (const std::string& argument : paths) {
    const fs::path path(argument);
    // A path that does not exist also lands here, and is left to the caller to refuse.
    if (!fs::is_directory(path, error)) {
      jobs.push_back({path, outDir / path.filename(), {}});
      continue;
    }
    // A folder keeps its own name under the output folder, as a recursive
    // copy would: "data/" and "data" both go to outDir/data.
    Walk(path, outDir / fs::weakly_canonical(path, error).filename(), out, &jobs);
  }
  // Two sources for one destination: the first keeps it.
  std::map<fs::path, fs::path> claimed;
  for (Job& job : jobs) {
    if (outDir.empty()) break;  // nothing is written
    // With a/x and b/x both bound for out/x, the second gets the problem. A job that already has
    // one keeps its own.
    const auto [it, fresh] = claimed.emplace(job.destination.lexically_normal(), job.source);
    if (!fresh && job.problem.empty()) {
      job.problem = "has the same destination as " + it->second.string();
    }
  }
  return jobs;
}
