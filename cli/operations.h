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
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/refusals.h"
#include "cli/sealing.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "tool/sealed_file.h"

// The largest source that seals into a file that the library opens again.
inline constexpr uintmax_t kLargestSource = kLargestRoundTripSource;
// The largest sealed file that the library opens.
inline constexpr uintmax_t kLargestSealed = kLargestOpenedFile;

// The most bytes that |action| reads of a source: a source to seal, or a
// sealed file to open or check.
constexpr size_t LimitFor(Action action) {
  return static_cast<size_t>(action == Action::kSeal ? kLargestSource : kLargestSealed);
}

struct Outcome {
  bool done;
  std::string message;   // when refused: "path: why", the path shown as Shown() shows it
  uintmax_t bytes;       // bytes sealed (the source's size) or opened
  bool skipped = false;  // not done: the destination exists, and was to be left alone
  // Refused because the destination exists (and was not to be replaced).
  bool exists = false;
  // Refused because it does not open: not a sealed file for this key, or damaged.
  bool doesNotOpen = false;
};

// A source named on the command line has no folder handle.
inline const platform::Handle kNoFolder;

// "path: reason", the path shown.
Outcome Refused(const std::string& path, const std::string& reason);

// Removes from the destination folder |folder|, before anything is written
// there, the temporaries that a stopped run left in it, and tells each on
// standard error as a name in |shownFolder|, the folder as messages show it.
void RemoveLeftovers(const platform::Handle& folder, const std::string& shownFolder);

// Reads the source |name| in |folder| (a path named on the command line
// when |folder| is not valid), through a link only with |followLink|, and
// makes the bytes to write into |result|; for kVerify, only checks that it
// opens. A source to seal that is sealed under the key already is refused
// unless |allowSealed|. |*count| is the source's size when sealing, else the count of
// bytes it opens to; |*read| tells the source's mode and times. Refused
// about |path|, the source as messages name it, when it cannot.
std::optional<Outcome> MakeResult(Action action, const platform::Handle& folder,
                                  const std::string& name, bool followLink, bool allowSealed,
                                  const std::string& path, Bytes* result, uintmax_t* count,
                                  platform::SourceRead* read);

// The outcome of a write to |path| (as messages name it) that the writer
// reports as |written|: done, with |count| bytes, or refused with why; a
// link found there is refused with |linkReason|.
Outcome WriteOutcomeOf(const platform::WriteOutcome& written, const std::string& path,
                       uintmax_t count, const char* linkReason);

// The rules for writing the result of the source that |read| read, under
// |options|: a destination replaced only with options.force, never through
// a link, a new one with the source's mode, and with options.preserve the
// source's times.
platform::WriteRules RulesFor(const RunOptions& options, const platform::SourceRead& read);

// Whether the time |a| is as late as |b| or later: a destination modified
// at |a| is up to date for a source modified at |b|. To the nanosecond, but
// for the zeros that |a| ends in: a file system that keeps coarser times
// (whole seconds on ext3, hundredths on exFAT, 100 ns on NTFS) gives a
// result the time -p gave it cut to its step, and the part cut off must not
// make the unchanged source look newer run after run. |b| is cut to the
// step of |a|, a power of ten of nanoseconds up to a second.
inline bool AsLateAs(const timespec& a, const timespec& b) {
  long step = 1;
  while (step < 1000000000 && a.tv_nsec % (step * 10) == 0) step *= 10;
  const long cut = b.tv_nsec - b.tv_nsec % step;
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= cut);
}

// The words for a source past what |action| takes: |size| bytes long, or 0
// when a stream's length is not known.
std::string TooLargeReason(Action action, uint64_t size);

// Seals or opens |content| into |result|; for kVerify, |result| is what it
// opens to. Content that is sealed under the key already is sealed again
// only with |allowSealed|: a file sealed twice opens to its sealed form,
// which is seldom what was meant. The reason when it cannot.
std::optional<std::string> Transform(Action action, const Bytes& content, bool allowSealed,
                                     Bytes* result);

// Writes |bytes| to |destination|, a path named on the command line, as
// TransformFile writes it; done, the outcome counts |count| bytes. A new
// file takes the mode (and with options.preserve the times) of the source
// that |read| read, when given, else 0666 less the umask.
Outcome WriteDestination(const std::string& destination, const Bytes& bytes, uintmax_t count,
                         const RunOptions& options, const platform::SourceRead* read);

// Seals or opens the file |source| into |destination|, both paths named on
// the command line: links in them are followed. An existing destination is
// replaced only with options.force, or left alone, and the outcome
// skipped, with options.skipExisting; a destination that is a link is then
// followed to the file it ends at, which is replaced. A new destination
// takes the source's permission bits, less the umask, and with
// options.preserve its times too.
Outcome TransformFile(Action action, const std::string& source, const std::string& destination,
                      const RunOptions& options);

#endif  // ENCRYPTION_CLI_OPERATIONS_H_
