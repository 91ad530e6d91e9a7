#include "platform/posix/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

volatile sig_atomic_t stopSignal = 0;

void MarkStop(int signal) {
  stopSignal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is |fd| itself. Opened the wrong way round for
    // the stream, so that every write fails as it did on the closed one.
    const int placeholder = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != fd) close(placeholder);
  }
}

void IgnoreWriteSignals() {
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
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction mark = {};
    mark.sa_handler = MarkStop;
    sigemptyset(&mark.sa_mask);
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

}  // namespace platform
