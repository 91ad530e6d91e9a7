// The progress line of a run over many files, on standard error.

#ifndef ENCRYPTION_CLI_PROGRESS_LINE_H_
#define ENCRYPTION_CLI_PROGRESS_LINE_H_

#include <chrono>
#include <cstddef>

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

#endif  // ENCRYPTION_CLI_PROGRESS_LINE_H_
