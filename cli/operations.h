// What the encryption command does to one file: seal it, open it, or check
// that it opens.
//
// The bytes are those that the library's file exports write: sealing is
// Encrypt over the source's bytes and the one zero byte that the library's
// loader puts after them, opening is Decrypt, whose result is the count of
// bytes to write. But the command writes them itself, through the library's
// own file writer, so that it can refuse to replace a destination and keep
// every result inside the output folder: each is written in a folder that
// the command opened, by its name there, never through a link.

#ifndef ENCRYPTION_CLI_OPERATIONS_H_
#define ENCRYPTION_CLI_OPERATIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/sealing.h"
#include "cli/walk.h"
#include "platform/posix/folders.h"

// The largest source that seals into a file that the library opens again.
inline constexpr uintmax_t kLargestSource = 10207;
// The largest sealed file that the library opens.
inline constexpr uintmax_t kLargestSealed = 10224;

struct Outcome {
  bool done;
  std::string message;  // when refused: "path: why", the path shown as Shown() shows it
  uintmax_t bytes;      // bytes sealed (the source's size) or opened
};

// Seals or opens the file |source| into |destination|, both paths named on
// the command line: links in them are followed. An existing destination is
// replaced only when |replace| is set; a destination that is a link is then
// followed to the file it ends at, which is replaced.
Outcome TransformFile(Action action, const std::string& source, const std::string& destination,
                      bool replace);

// Does the jobs of one plan, in their order: reads each source from the
// folder the walk found it in, and writes each result in the folder it goes
// to under the output folder, making that folder when missing. Nothing is
// read or written through a link found in a walked folder or inside the
// output folder, however late it appeared, and no folder is left for a file
// that is refused: its folders are made only once its bytes are ready, and
// those that the run made for it are removed again, when empty, should the
// write then fail.
class Worker {
 public:
  Worker(const Plan& plan, Action action, bool replace);
  Worker(const Worker&) = delete;  // its folder stacks refer to it
  Worker& operator=(const Worker&) = delete;
  Outcome Do(const Job& job);

  // Ends the run: when nothing was written, removes the output folder, and
  // the folders above it, that the run made, those that are empty.
  void Finish();

 private:
  // Removes the empty folders that the run made on the way down to the
  // destination folder |index|, deepest first, up to the first that holds
  // anything or was there before; never the output folder itself.
  void RemoveMadeFolders(int index);

  const Plan& plan_;
  Action action_;
  bool replace_;
  FolderStack sources_;
  FolderStack destinations_;
  std::vector<bool> made_;  // per destination folder: made by this run, and still there
  std::vector<platform::MadeFolder> madeOutput_;  // the output folder and those above it
  bool wrote_ = false;
};

#endif  // ENCRYPTION_CLI_OPERATIONS_H_
