// The walk's files on their way to the workers: a queue of bounded length,
// so that the walk, which keeps the folders of the files it has found open,
// never runs far ahead of the workers.

#ifndef ENCRYPTION_CLI_JOB_QUEUE_H_
#define ENCRYPTION_CLI_JOB_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "cli/walk.h"

using Chunk = std::vector<std::pair<uint64_t, Job>>;  // jobs and their serial numbers

class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false when the queue was cancelled.
  bool Push(Chunk&& chunk);

  // Waits for a chunk; false when there will be none.
  bool Pop(Chunk* job);

  // No more jobs will come.
  void Close();

  // The jobs still queued are dropped, and no more are taken.
  void Cancel();

 private:
  std::mutex lock_;
  std::condition_variable filled_, roomy_;
  std::deque<Chunk> jobs_;
  size_t capacity_;
  bool closed_ = false;
  bool cancelled_ = false;
};

#endif  // ENCRYPTION_CLI_JOB_QUEUE_H_
