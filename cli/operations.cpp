#include "cli/operations.h"

#include <errno.h>
#include <string.h>

#include <optional>
#include <string_view>
#include <vector>

#include "cli/counted.h"
#include "cli/output.h"
#include "cli/refusals.h"
#include "cli/shown_name.h"
#include "cli/walk.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/folders.h"

namespace {

// Reads the whole source |name| in |folder|, of at most what |action| takes,
// into |content|; the reason when it cannot.
std::optional<std::string> ReadSource(Action action, const platform::Handle& folder,
                                      const std::string& name, bool followLink, Bytes* content,
                                      platform::SourceRead* source) {
  const size_t limit = LimitFor(action);
  content->resize(limit);
  *source = platform::ReadSource(folder, name, followLink, content->data(), limit);
  const platform::SourceRead& read = *source;
  // At most |limit|, a size_t.
  content->resize(read.result == platform::SourceResult::kRead ? static_cast<size_t>(read.size)
                                                               : 0);
  switch (read.result) {
    case platform::SourceResult::kRead:
      return std::nullopt;
    case platform::SourceResult::kMissing:
      return refusal::kNoSuchFile;
    case platform::SourceResult::kLink:
      return refusal::kLinkNotFollowed;
    case platform::SourceResult::kFolder:
      return refusal::kIsFolder;
    case platform::SourceResult::kNotRegular:
      return refusal::kNotRegular;
    case platform::SourceResult::kTooLarge:
      return TooLargeReason(action, read.size);
    case platform::SourceResult::kFailed:
      break;
  }
  return std::string(platform::ErrorText(read.error));
}

// Writes |bytes| to |name| in |folder| through the library's writer, which
// never follows a link there and, without |replace|, never replaces a file
// that exists when it writes, however late it appeared. A link found there
// is refused with |linkReason|.
Outcome Write(const platform::Handle& folder, const std::string& name, const Bytes& bytes,
              platform::WriteRules rules, const std::string& path, uintmax_t count,
              const char* linkReason) {
  if (name.empty() || name == "." || name == "..") return Refused(path, refusal::kIsFolder);
  // A name that the file system cannot hold is refused before anything is
  // written, rather than written under another name or to a device.
  if (const char* why = platform::NameRefusal(name)) return Refused(path, why);
  return WriteOutcomeOf(
      platform::WriteFileAt(folder, name.c_str(), bytes.data(), bytes.size(), rules), path, count,
      linkReason);
}

// The folder part and the last name of |path|; a name that no file could
// take is refused when written.
std::pair<std::string, std::string> Split(const std::string& path) {
  std::pair<std::string, std::string> parts;
  (void)platform::SplitFileName(path, &parts.first, &parts.second);
  return parts;
}

// The most links followed from a destination named on the command line, as
// the system itself allows on a path.
constexpr int kMostLinks = 40;

}  // namespace

Outcome Refused(const std::string& path, const std::string& reason) {
  return {false, Shown(path) + ": " + reason, 0};
}

void RemoveLeftovers(const platform::Handle& folder, const std::string& shownFolder) {
  std::vector<std::string> removed;
  platform::RemoveLeftoverTemporaries(folder, &removed);
  for (const std::string& name : removed) {
    const std::string path = shownFolder == "." ? name : Joined(shownFolder, name);
    Say("removed " + Shown(path) + ", left by a run that was stopped");
  }
}

std::optional<Outcome> MakeResult(Action action, const platform::Handle& folder,
                                  const std::string& name, bool followLink, bool allowSealed,
                                  const std::string& path, Bytes* result, uintmax_t* count,
                                  platform::SourceRead* read) {
  Bytes content;
  if (auto reason = ReadSource(action, folder, name, followLink, &content, read)) {
    return Refused(path, *reason);
  }
  if (auto reason = Transform(action, content, allowSealed, result)) {
    Outcome refused = Refused(path, *reason);
    refused.doesNotOpen = action != Action::kSeal;
    return refused;
  }
  *count = action == Action::kSeal ? content.size() : result->size();
  return std::nullopt;
}

Outcome WriteOutcomeOf(const platform::WriteOutcome& written, const std::string& path,
                       uintmax_t count, const char* linkReason) {
  switch (written.result) {
    case platform::WriteResult::kWritten:
      return {true, {}, count};
    case platform::WriteResult::kExists: {
      Outcome exists = Refused(path, refusal::kExists);
      exists.exists = true;
      return exists;
    }
    case platform::WriteResult::kLink: {
      Outcome link = Refused(path, linkReason);
      // Without leave to replace, a link there is kept as any destination.
      link.exists = std::string_view(linkReason) == refusal::kExists;
      return link;
    }
    case platform::WriteResult::kHardLinked:
      return Refused(path, refusal::kHardLinked);
    case platform::WriteResult::kFolder:
      return Refused(path, refusal::kIsFolder);
    case platform::WriteResult::kNotRegular:
      return Refused(path, refusal::kNotRegular);
    case platform::WriteResult::kFailed:
      break;
  }
  return Refused(path, std::string(refusal::kCannotBeWritten) + platform::ErrorText(written.error));
}

platform::WriteRules RulesFor(const RunOptions& options, const platform::SourceRead& read) {
  platform::WriteRules rules;
  rules.replace = options.force;
  rules.refuseLinks = true;
  rules.newMode = read.mode;
  if (options.preserve) rules.times = read.times;
  return rules;
}

std::string TooLargeReason(Action action, uint64_t size) {
  const bool seal = action == Action::kSeal;
  const uintmax_t limit = LimitFor(action);
  return std::string(seal ? refusal::kTooLargeToSeal : refusal::kTooLargeToOpen) +
         (size > 0 ? Grouped(size) : "more than " + Grouped(limit)) + " bytes; " +
         (seal ? "the programs that open sealed files take sources of at most "
               : "a sealed file that opens is at most ") +
         Grouped(limit) + (seal ? " bytes" : " bytes long");
}

std::optional<std::string> Transform(Action action, const Bytes& content, bool allowSealed,
                                     Bytes* result) {
  if (action == Action::kSeal) {
    if (!allowSealed && IsSealedFile(content)) return std::string(refusal::kAlreadySealed);
    if (!SealBytes(content, result)) return std::string(refusal::kCannotSeal);
    return std::nullopt;
  }
  std::optional<Bytes> opened = OpenBytes(content);
  if (!opened) return std::string(refusal::kNotSealed);
  *result = std::move(*opened);
  return std::nullopt;
}

Outcome TransformFile(Action action, const std::string& source, const std::string& destination,
                      const RunOptions& options) {
  Bytes bytes;
  uintmax_t count = 0;
  platform::SourceRead read;
  if (auto refused = MakeResult(action, kNoFolder, source, true, options.allowSealed, source,
                                &bytes, &count, &read)) {
    return *refused;
  }
  if (action == Action::kVerify) return {true, {}, count};
  return WriteDestination(destination, bytes, count, options, &read);
}

Outcome WriteDestination(const std::string& destination, const Bytes& bytes, uintmax_t count,
                         const RunOptions& options, const platform::SourceRead* read) {
  const bool replace = options.force;
  platform::Identity identity;
  if (platform::FolderIdentity(destination, &identity))
    return Refused(destination, refusal::kIsFolder);
  auto [folderPath, name] = Split(destination);
  platform::Handle folder;
  if (const int error = platform::OpenFolderPath(folderPath, false, &folder)) {
    return Refused(destination,
                   error == ENOENT || error == ENOTDIR
                       ? std::string(refusal::kFolderMissing)
                       : std::string(refusal::kCannotBeWritten) + platform::ErrorText(error));
  }
  // A destination named on the command line is the user's own path: a link
  // there is followed to the file it ends at, which is replaced, as any
  // write to the path would. The writer refuses a link found at the end,
  // so one that appears meanwhile is not followed. Without --force nothing
  // of that name is touched, link or not.
  std::string shownFolder = folderPath;  // where |folder| is, as messages show it
  for (int hop = 0; replace && platform::KindOf(folder, name) == platform::NameKind::kLink; ++hop) {
    std::string target;
    if (hop == kMostLinks) return Refused(destination, refusal::kLinkChainTooLong);
    if (!platform::ReadLinkAt(folder, name, &target) || target.empty()) {
      return Refused(destination,
                     std::string(refusal::kLinkUnreadable) + platform::ErrorText(errno));
    }
    if (target.find('/') != std::string::npos) {
      auto [linkFolder, linkName] = Split(target);
      platform::Handle next;
      if (platform::OpenFolderFrom(folder, linkFolder, &next) != 0) {
        return Refused(destination, refusal::kLinkIntoNothing);
      }
      folder = std::move(next);
      shownFolder = linkFolder.starts_with('/') || shownFolder == "."
                        ? linkFolder
                        : Joined(shownFolder, linkFolder);
      name = linkName;
    } else {
      name = target;
    }
  }
  platform::WriteRules rules;
  if (read != nullptr) {
    rules = RulesFor(options, *read);
  } else {  // no source file: 0666 less the umask, as for any new file
    rules.replace = options.force;
    rules.refuseLinks = true;
  }
  RemoveLeftovers(folder, shownFolder);
  Outcome outcome = Write(folder, name, bytes, rules, destination, count,
                          replace ? refusal::kLinkReplacing : refusal::kExists);
  if (options.skipExisting && outcome.exists) outcome.skipped = true;
  return outcome;
}
