// What the command shows: names made safe for a terminal, counts, a progress
// bar, and standard output checked at exit.

#ifndef ENCRYPTION_CLI_TEXT_H_
#define ENCRYPTION_CLI_TEXT_H_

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

// A progress bar on standard error, shown only when standard error is a
// terminal and there are more than a handful of files.
class Progress {
 public:
  Progress(const char* verb, size_t total);
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Step();
  // Removes the bar, so that a message can be printed; the next Step draws
  // it again.
  void Clear();

 private:
  void Draw();

  const char* verb_;
  size_t total_;
  size_t done_ = 0;
  bool shown_ = false;
  bool enabled_;
};

#endif  // ENCRYPTION_CLI_TEXT_H_
