#include "cli/text.h"

#include <stdio.h>
#include <unistd.h>

std::string Grouped(uintmax_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

namespace {
constexpr size_t kHandful = 10;
constexpr int kBarWidth = 30;
}  // namespace

Progress::Progress(const char* verb, size_t total)
    : verb_(verb), total_(total), enabled_(total > kHandful && isatty(STDERR_FILENO) == 1) {}

void Progress::Step() {
  ++done_;
  // Redraw at each hundredth of the way, not at every file.
  if (enabled_ && (done_ == total_ || done_ % (total_ / 100 + 1) == 0 || !shown_)) Draw();
}

void Progress::Draw() {
  const int filled = static_cast<int>(kBarWidth * done_ / total_);
  fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", verb_, filled,
          "==============================", kBarWidth - filled, "", done_, total_);
  fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  fprintf(stderr, "\r\033[K");
  fflush(stderr);
  shown_ = false;
}
