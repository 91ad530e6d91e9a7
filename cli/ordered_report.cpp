/*
 * Puts results that arrive in any order back into serial order, and counts each in result_ as it
 * goes to report_. Tell parks results in waiting_ and emits the unbroken run that starts at next_,
 * while WaitForRoom holds back callers whose serial is too far ahead of next_. One mutex, lock_,
 * guards this state and the calls to report_.
 */
#include "cli/ordered_report.h"

#include <chrono>

#include "cli/shown_name.h"

// A skipped outcome is also not done, so it must be tested before falling through to a refusal.
FileResult ResultOf(const Outcome& outcome, const std::string& source) {
  if (outcome.done) return FileResult::Done(Shown(source), outcome.bytes);
  if (outcome.skipped) return FileResult::Skipped(Shown(source), Skip::kExists);
  return FileResult::Refused(Shown(source), outcome.message,
                             outcome.doesNotOpen ? Refusal::kDoesNotOpen : Refusal::kOther);
}

void OrderedReport::Found(size_t more, bool finished) {
  const std::lock_guard<std::mutex> hold(lock_);
  result_.found += more;
  report_.Found(result_.found, finished);
}

// With next_ at 3 and 4 and 5 waiting, telling 3 emits all three and leaves next_ at 6.
void OrderedReport::Tell(std::vector<std::pair<uint64_t, FileResult>>* results) {
  if (results->empty()) return;
  const std::lock_guard<std::mutex> hold(lock_);
  for (auto& [serial, what] : *results) waiting_.emplace(serial, std::move(what));
  results->clear();
  const uint64_t before = next_;
  while (!waiting_.empty() && waiting_.begin()->first == next_) {
    Emit(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    ++next_;
  }
  if (next_ != before) moved_.notify_all();
}

size_t OrderedReport::Waiting() {
  const std::lock_guard<std::mutex> hold(lock_);
  return waiting_.size();
}

void OrderedReport::WaitForRoom(uint64_t serial, const std::function<void()>& nudge,
                                const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> hold(lock_);
  while (serial > next_ + kWindow && !stop()) {
    if (!moved_.wait_for(hold, std::chrono::milliseconds(100),
                         [&] { return serial <= next_ + kWindow; })) {
      // Unlocked because lock_ is not recursive: a nudge that calls Tell would otherwise deadlock.
      hold.unlock();
      nudge();
      hold.lock();
    }
  }
}

// Emits across gaps in the serials, and neither advances next_ nor wakes waiters.
void OrderedReport::Flush() {
  const std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [serial, result] : waiting_) Emit(result);
  waiting_.clear();
}

void OrderedReport::TellNow(const FileResult& result) {
  const std::lock_guard<std::mutex> hold(lock_);
  Emit(result);
}

void OrderedReport::Removed(const std::string& path, bool folder) {
  const std::lock_guard<std::mutex> hold(lock_);
  ++result_.removed;
  report_.Removed(path, folder);
}

// The caller must hold lock_.
void OrderedReport::Emit(const FileResult& result) {
  switch (result.kind) {
    case FileResult::kDone:
      ++result_.done;
      result_.bytes += result.bytes;
      report_.Done({result.text, result.destination, result.bytes, result.replaced});
      break;
    case FileResult::kSkipped:
      ++(result.skip == Skip::kUpToDate ? result_.upToDate : result_.skipped);
      report_.Skipped(result.text, result.destination, result.skip);
      break;
    case FileResult::kRefused:
      ++result_.refused;
      report_.Refused(result.source, result.text, result.why);
      break;
    case FileResult::kExcluded:
      ++result_.excluded;
      report_.Excluded(result.text);
      break;
  }
}
