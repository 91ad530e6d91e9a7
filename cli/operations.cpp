#include "cli/operations.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/paths.h"
#include "cli/text.h"
#include "encryption.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Outcome Refused(const fs::path& path, const std::string& reason) {
  return {false, path.string() + ": " + reason, 0};
}

// Reads a whole file of at most |limit| bytes; the reason when it cannot.
std::optional<std::string> ReadSmallFile(const fs::path& path, uintmax_t limit,
                                         const char* tooLarge, Bytes* content) {
  const std::string limitNote =
      limit == kLargestSource
          ? "the programs that open sealed files take sources of at most " + Grouped(limit) +
                " bytes"
          : "a sealed file that opens is at most " + Grouped(limit) + " bytes long";
  // Not blocking: a pipe or a device is refused below, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return errno == ENOENT ? std::string("no such file") : std::string(std::strerror(errno));
  }
  struct stat status;
  std::optional<std::string> reason;
  if (fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = "is a folder";
  } else if (!S_ISREG(status.st_mode)) {
    reason = "is not a regular file";  // the library reads regular files only
  } else if (static_cast<uintmax_t>(status.st_size) > limit) {
    reason = std::string(tooLarge) + ": " + Grouped(static_cast<uintmax_t>(status.st_size)) +
             " bytes; " + limitNote;
  } else {
    content->resize(limit + 1);
    size_t total = 0;
    for (;;) {
      const ssize_t got = read(fd, content->data() + total, content->size() - total);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) reason = std::strerror(errno);
      if (got <= 0) break;
      total += static_cast<size_t>(got);
      if (total > limit) {
        reason = std::string(tooLarge) + ": more than " + Grouped(limit) + " bytes; " + limitNote;
        break;
      }
    }
    content->resize(total);
  }
  close(fd);
  return reason;
}

// The number of bytes that |sealed| opens to, when it is a sealed file that
// opens under the configured key. The format has no check value, so this
// checks what it can: the stored length agrees with the file's size, the
// header block holds it in the one form that sealing writes, and the zero
// fill is zero. Together: sealing the opened bytes again gives the file back.
std::optional<uintmax_t> OpenedSize(const Bytes& sealed) {
  const auto n = static_cast<int32_t>(sealed.size());
  if (n < 32 || n % 16 != 0) return std::nullopt;
  Bytes opened(sealed.size());
  const int32_t result = Decrypt(sealed.data(), opened.data(), n);
  if (result < 0) return std::nullopt;
  const int32_t stored = result + 1;  // the data and the extra byte
  if (16 + 16 * ((stored + 15) / 16) != n) return std::nullopt;
  Bytes again(sealed.size());
  if (Encrypt(opened.data(), again.data(), stored) != n || again != sealed) return std::nullopt;
  return static_cast<uintmax_t>(result);
}

std::optional<std::string> DestinationProblem(const fs::path& destination, WriteRules rules) {
  std::error_code error;
  if (fs::is_directory(destination, error)) return "is a folder";
  if (fs::exists(fs::symlink_status(destination, error)) && !rules.replace) {
    return "already exists (use --force to replace it)";
  }
  return std::nullopt;
}

// Why the library could not write |destination|, as near as can be told
// from outside it.
std::string WhyNotWritten(const fs::path& destination) {
  std::error_code error;
  const fs::path folder = destination.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) return "its folder does not exist";
  const fs::path probe = fs::exists(destination, error) ? destination
                         : folder.empty()               ? "."
                                                        : folder;
  if (access(probe.c_str(), W_OK) != 0)
    return std::string("cannot be written: ") + std::strerror(errno);
  return "cannot be written";
}

Outcome Transform(const fs::path& source, const fs::path& destination, WriteRules rules,
                  bool seal) {
  Bytes content;
  if (auto reason =
          ReadSmallFile(source, seal ? kLargestSource : kLargestSealed,
                        seal ? "too large to seal" : "too large for a sealed file", &content)) {
    return Refused(source, *reason);
  }
  std::optional<uintmax_t> opened;
  if (!seal && !(opened = OpenedSize(content))) return Refused(source, kNotSealed);
  if (auto reason = DestinationProblem(destination, rules)) return Refused(destination, *reason);

  const auto from = ToUtf16(source.string());
  const auto to = ToUtf16(destination.string());
  if (!from) return Refused(source, "the file name is not valid UTF-8");
  if (!to) return Refused(destination, "the file name is not valid UTF-8");
  if (rules.createFolders && destination.has_parent_path()) {
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error)
      return Refused(destination.parent_path(), "cannot make the folder: " + error.message());
  }
  const int32_t result =
      seal ? PEncryptFile(from->c_str(), to->c_str()) : PDecryptFile(from->c_str(), to->c_str());
  if (result != 1) return Refused(destination, WhyNotWritten(destination));
  return {true, {}, seal ? content.size() : *opened};
}

}  // namespace

Outcome SealOne(const fs::path& source, const fs::path& destination, WriteRules rules) {
  return Transform(source, destination, rules, true);
}

Outcome OpenOne(const fs::path& source, const fs::path& destination, WriteRules rules) {
  return Transform(source, destination, rules, false);
}

Outcome VerifyOne(const fs::path& source) {
  Bytes content;
  if (auto reason =
          ReadSmallFile(source, kLargestSealed, "too large for a sealed file", &content)) {
    return Refused(source, *reason);
  }
  const std::optional<uintmax_t> opened = OpenedSize(content);
  if (!opened) return Refused(source, kNotSealed);
  return {true, {}, *opened};
}
