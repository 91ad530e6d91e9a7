/*
 * Keeps a single terminal line up to date by overwriting it in place. Each finished file is
 * counted even when nothing is drawn, and the remembered width ties drawing to clearing: zero
 * means no line is shown, which makes the next step draw without waiting.
 */
#include "cli/progress_line.h"

#include <stdio.h>

#include <algorithm>
#include <string>

#include "cli/counted.h"
#include "cli/output.h"

namespace {
constexpr size_t kHandful = 10;
constexpr size_t kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

void Progress::Found(size_t total, bool finished) {
  // The walk may finish after the last file is done: the bar then shows the
  // whole at once.
  const bool nowFinished = finished && !finished_;
  total_ = total;
  finished_ = finished;
  if (nowFinished && enabled_ && total_ > kHandful) {
    drawn_ = std::chrono::steady_clock::now();
    Draw();
  }
}

void Progress::Step() {
  ++done_;
  if (!enabled_ || total_ <= kHandful) return;
  const auto now = std::chrono::steady_clock::now();
  // The last file is drawn whatever the interval, so the bar does not stop short of full.
  if (shownLength_ == 0 || now - drawn_ >= kRedrawEvery || (finished_ && done_ == total_)) {
    drawn_ = now;
    Draw();
  }
}

void Progress::Draw() {
  std::string line = std::string("\r") + verb_ + " ";
  if (finished_) {
    // 250 of 400 fills 30 * 250 / 400 = 18 cells; the first test also avoids dividing by zero.
    const size_t filled = total_ == 0 || done_ >= total_ ? kBarWidth : kBarWidth * done_ / total_;
    line += '[';
    line.append(filled, '=');
    line.append(kBarWidth - filled, ' ');
    line += "] ";
    line += Grouped(done_) + "/" + Grouped(total_);
  } else {
    line += Grouped(done_) + " of " + Grouped(total_) + " found so far";
  }
  // A shorter line than the last one leaves no stale characters behind.
  const size_t length = line.size() - 1;
  if (length < shownLength_) line += std::string(shownLength_ - length, ' ');
  PrintError("%s", line.c_str());
  fflush(stderr);
  // Keeps the widest length, padding included, so that Clear blanks all of it.
  shownLength_ = std::max(length, shownLength_);
}

void Progress::Clear() {
  if (shownLength_ == 0) return;
  PrintError("\r%*s\r", static_cast<int>(shownLength_), "");
  fflush(stderr);
  shownLength_ = 0;
}
