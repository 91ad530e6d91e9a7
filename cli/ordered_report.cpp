#include "cli/ordered_report.h"

#include <chrono>

#include "cli/text.h"

Told FromOutcome(const Outcome& outcome, const std::string& source) {
  if (outcome.done) return {Told::kDone, Shown(source), outcome.bytes};
  if (outcome.skipped) return {Told::kSkipped, Shown(source)};
  return {Told::kRefused, outcome.message, 0,
          outcome.doesNotOpen ? Refusal::kDoesNotOpen : Refusal::kOther};
}

void InOrder::Found(size_t more, bool finished) {
  const std::lock_guard<std::mutex> hold(lock_);
  result_.found += more;
  report_.Found(result_.found, finished);
}

void InOrder::Tell(std::vector<std::pair<uint64_t, Told>>* told) {
  if (told->empty()) return;
  const std::lock_guard<std::mutex> hold(lock_);
  for (auto& [serial, what] : *told) waiting_.emplace(serial, std::move(what));
  told->clear();
  const uint64_t before = next_;
  while (!waiting_.empty() && waiting_.begin()->first == next_) {
    Emit(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    ++next_;
  }
  if (next_ != before) moved_.notify_all();
}

size_t InOrder::Waiting() {
  const std::lock_guard<std::mutex> hold(lock_);
  return waiting_.size();
}

void InOrder::WaitForRoom(uint64_t serial, const std::function<void()>& nudge,
                          const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> hold(lock_);
  while (serial > next_ + kWindow && !stop()) {
    if (!moved_.wait_for(hold, std::chrono::milliseconds(100),
                         [&] { return serial <= next_ + kWindow; })) {
      hold.unlock();
      nudge();
      hold.lock();
    }
  }
}

void InOrder::Flush() {
  const std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [serial, told] : waiting_) Emit(told);
  waiting_.clear();
}

void InOrder::Emit(const Told& told) {
  switch (told.kind) {
    case Told::kDone:
      ++result_.done;
      result_.bytes += told.bytes;
      report_.Done(told.text, told.bytes);
      break;
    case Told::kSkipped:
      ++result_.skipped;
      report_.Skipped(told.text);
      break;
    case Told::kRefused:
      ++result_.refused;
      report_.Refused(told.text, told.why);
      break;
  }
}
