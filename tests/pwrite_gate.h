// A gate in the write of a destination, in the one test program that links
// pwrite_gate.cpp, whose pwrite stands in for the C library's: a thread that
// sets holdNextWrite stops in its next pwrite, after telling so, until the
// gate opens. Every other call goes straight on.

#ifndef ENCRYPTION_TESTS_PWRITE_GATE_H_
#define ENCRYPTION_TESTS_PWRITE_GATE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

extern thread_local bool holdNextWrite;

class WriteGate {
 public:
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Whether a held thread arrived within |timeout|.
  bool AwaitArrival(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return arrived_; });
  }
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    arrived_ = open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false, open_ = false;
};

extern WriteGate writeGate;

#endif  // ENCRYPTION_TESTS_PWRITE_GATE_H_
