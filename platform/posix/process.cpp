/*
 * Sets up the process's standard streams, signals and limits, and offers ways to wait or end at
 * once. A stop signal does no more than store its number, which StopSignal hands to whoever asks,
 * so the work ends where it chooses and not inside the handler.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/out_of_memory.h"

namespace platform {

namespace {

// Set by the handler, read by every thread of the run.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store it");

void MarkStop(int signal) {
  stopSignal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Going up from 0 matters: the lower numbers are taken by then, so open returns |fd|.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is |fd| itself. Opened the wrong way round for
    // the stream, so that every write fails as it did on the closed one.
    const int placeholder = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != fd) close(placeholder);
  }
}

void IgnoreWriteSignals() {
  // Once ignored, these let the write fail with EPIPE or EFBIG instead of killing the process.
  for (const int signal : kWriteSignals) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, nullptr);
  }
}

void CatchStopSignals() {
  for (const int signal : kStopSignals) {
    struct sigaction now;
    // A signal ignored from the start, as SIGHUP is under nohup, stays ignored.
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction mark = {};
    mark.sa_handler = MarkStop;
    sigemptyset(&mark.sa_mask);
    // Blocking all three keeps one handler from interrupting another; if several arrive, the last
    // one stored is what StopSignal gives.
    for (const int other : kStopSignals) sigaddset(&mark.sa_mask, other);
    mark.sa_flags = SA_RESTART;
    sigaction(signal, &mark, nullptr);
  }
}

int StopSignal() {
  return stopSignal;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void WriteStandardErrorNow(const char* text, size_t size) {
  for (size_t at = 0; at < size;) {
    const ssize_t wrote = write(STDERR_FILENO, text + at, size - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    at += static_cast<size_t>(wrote);
  }
}

void WaitForProcessEnd() {
  // pause returns after a handled signal, hence the loop.
  for (;;) pause();
}

void EndProcessNow(int status) {
  // Skips atexit handlers, static destructors and the flushing of stdio buffers.
  _exit(status);
}

unsigned AvailableProcessors() {
  cpu_set_t set;
  // Counts the processors this thread may run on: pinned to 2 of 8, it gives 2.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

size_t RaiseOpenFileLimit(size_t wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    // Only the soft limit moves, up to the hard one at most: with 4096 wanted, 1024 soft and 2048
    // hard, the result is 2048. A soft limit already above |wanted| is returned as it is.
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(limit.rlim_max, wanted);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<size_t>(limit.rlim_cur);
}

}  // namespace platform
