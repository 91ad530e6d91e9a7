// What the command shows: names made safe for a terminal, counts, messages,
// a progress line, and standard output checked at exit.

#ifndef ENCRYPTION_CLI_TEXT_H_
#define ENCRYPTION_CLI_TEXT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A file name as it may be shown, on standard output or standard error:
// every byte that a terminal would act on, or that does not read as UTF-8,
// becomes a visible escape. A backslash is doubled; tab, newline, carriage
// return, bell, backspace, vertical tab and form feed are \t \n \r \a \b \v
// \f; every other control character (0x00 to 0x1f, 0x7f, and the C1 range
// U+0080 to U+009F), every character that turns the direction of text
// (the bidirectional controls: U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), the line and paragraph separators,
// and every byte that is not part of valid UTF-8 are \ooo, three octal
// digits per byte. So no name can forge a line, retitle or clear the
// terminal, and the same name always shows the same way.
std::string Shown(std::string_view name);
inline std::string Shown(const std::string& name) {
  return Shown(std::string_view(name));
}
inline std::string Shown(const char* name) {
  return Shown(std::string_view(name));
}
inline std::string Shown(const std::filesystem::path& name) {
  return Shown(std::string_view(name.native()));
}

// |n| with its thousands separated by commas: 10,207.
std::string Grouped(uintmax_t n);

// printf to standard output, keeping the first error for FinishOutput.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run's output: flushes and closes standard output and standard
// error, and returns |status|, or 1 in its place when it was 0 and either
// stream lost some of what was written to it. A lost report on standard
// output is told on standard error, while that can still be written.
int FinishOutput(int status);

// |n| and the noun that counts it, |one| or |many| as |n| asks: "1 file",
// "10,207 bytes".
std::string Counted(uintmax_t n, const char* one, const char* many);

// "encryption: " and |message| on standard error, a line of its own; every
// name in it already Shown().
void Say(const std::string& message);

// A progress line on standard error, for the runs over many files: how many
// are done of those found, while the walk goes on ("sealing 120 of 300 found
// so far"), and a bar once it has found them all ("sealing [=====     ]
// 250/400"). Drawn only when |enabled| (standard error a terminal that a line
// may be redrawn on, and the user did not ask for quiet), only once more than
// a handful of files are found, and at most a few times a second. It is drawn
// again in place with a carriage return and cleared with spaces: no other
// control reaches the terminal.
class Progress {
 public:
  Progress(const char* verb, bool enabled) : verb_(verb), enabled_(enabled) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The walk has found |total| files so far; |finished|: all of them.
  void Found(size_t total, bool finished);
  // One more file is done with, whatever became of it.
  void Step();
  // Removes the line, so that a message can be printed; the next Step draws
  // it again.
  void Clear();

 private:
  void Draw();

  const char* verb_;
  bool enabled_;
  size_t total_ = 0;
  bool finished_ = false;
  size_t done_ = 0;
  size_t shownLength_ = 0;  // of the line on the terminal; 0: none
  std::chrono::steady_clock::time_point drawn_;
};

#endif  // ENCRYPTION_CLI_TEXT_H_
