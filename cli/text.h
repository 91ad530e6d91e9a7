// What the tool shows on a terminal: counts, and a progress bar.

#ifndef ENCRYPTION_CLI_TEXT_H_
#define ENCRYPTION_CLI_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// |n| with its thousands separated by commas: 10,207.
std::string Grouped(uintmax_t n);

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
