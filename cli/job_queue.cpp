/*
 * Hands chunks from the walk to the workers under one mutex: Push sleeps while capacity_ chunks
 * are queued and Pop while none is, each waking one sleeper of the other kind.
 */
#include "cli/job_queue.h"

bool JobQueue::Push(Chunk&& chunk) {
  std::unique_lock<std::mutex> hold(lock_);
  roomy_.wait(hold, [this] { return cancelled_ || jobs_.size() < capacity_; });
  if (cancelled_) return false;
  jobs_.push_back(std::move(chunk));
  filled_.notify_one();
  return true;
}

bool JobQueue::Pop(Chunk* job) {
  std::unique_lock<std::mutex> hold(lock_);
  filled_.wait(hold, [this] { return cancelled_ || closed_ || !jobs_.empty(); });
  // After Close the chunks still queued are handed out first; after Cancel none is.
  if (cancelled_ || jobs_.empty()) return false;
  *job = std::move(jobs_.front());
  jobs_.pop_front();
  roomy_.notify_one();
  return true;
}

void JobQueue::Close() {
  const std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  filled_.notify_all();
}

void JobQueue::Cancel() {
  const std::lock_guard<std::mutex> hold(lock_);
  cancelled_ = true;
  jobs_.clear();  // their folders close now
  filled_.notify_all();
  roomy_.notify_all();
}
