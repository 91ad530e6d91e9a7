// What the tool does to one file: seal it, open it, or check that it opens.
// Sealing and opening go through the library's file exports, so the files
// written are exactly those that callers of the library read and write.

#ifndef ENCRYPTION_CLI_OPERATIONS_H_
#define ENCRYPTION_CLI_OPERATIONS_H_

#include <cstdint>
#include <filesystem>
#include <string>

// The largest source that seals into a file that the library opens again.
inline constexpr uintmax_t kLargestSource = 10207;
// The largest sealed file that the library opens.
inline constexpr uintmax_t kLargestSealed = 10224;

inline constexpr char kNotSealed[] = "not a sealed file for this key, or damaged";

struct Outcome {
  bool done;
  std::string message;  // when refused: "path: why"
  uintmax_t bytes;      // bytes sealed (the source's size) or opened
};

// How a file is to be written.
struct WriteRules {
  bool replace = false;        // an existing destination may be replaced
  bool createFolders = false;  // missing folders of the destination are made
};

// Seals |source| into |destination|.
Outcome SealOne(const std::filesystem::path& source, const std::filesystem::path& destination,
                WriteRules rules);

// Opens the sealed |source| into |destination|, writing nothing (not even a
// folder) unless the source opens under the configured key.
Outcome OpenOne(const std::filesystem::path& source, const std::filesystem::path& destination,
                WriteRules rules);

// Checks that |source| opens under the configured key, and to how many bytes,
// without writing anything.
Outcome VerifyOne(const std::filesystem::path& source);

#endif  // ENCRYPTION_CLI_OPERATIONS_H_
