// The encryption command's process on Windows. Its stop signals are the
// console's control events: Ctrl-C, Ctrl-Break, and the console going away
// (its window closed, the user logging off, the system shutting down). Each
// only marks the process as asked to stop, and is told by a signal's number,
// so that the exit status is 128 + that number as on Linux: SIGINT (2) for
// Ctrl-C, SIGBREAK (21) for Ctrl-Break, SIGHUP (1) for the console going.
//
// There are no write signals: a write to a pipe whose reader has gone
// fails (ERROR_NO_DATA, ERROR_BROKEN_PIPE), and the command's own writes
// tell it as EPIPE (platform/windows/errors.h).

#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "platform/out_of_memory.h"

namespace platform {

namespace {

// The numbers of the events as signals. MinGW's <signal.h> has SIGINT and
// SIGBREAK; SIGHUP, which Windows has not, takes its Linux number.
constexpr int kInterrupt = SIGINT;
constexpr int kBreak = SIGBREAK;
constexpr int kHangUp = 1;
static_assert(kInterrupt == 2 && kBreak == 21);

// Set by the handler, which runs on a thread of its own, and read by every
// thread of the run.
std::atomic<int> stopSignal{0};

// The process ends as soon as the handler of an event of the console going
// away returns, or a few seconds after the event whatever the handler does.
// The handler waits instead, for the run to finish the file in hand and
// tell its summary: the run's exit ends the process, this thread with it.
constexpr DWORD kCloseWaitMilliseconds = 4500;

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      stopSignal = kInterrupt;
      return TRUE;
    case CTRL_BREAK_EVENT:
      stopSignal = kBreak;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopSignal = kHangUp;
      Sleep(kCloseWaitMilliseconds);
      return TRUE;
    default:
      return FALSE;
  }
}

// Whether the C runtime's descriptor |fd| stands for no open handle: closed
// when the process started, or a process with no console.
bool IsClosed(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  return handle == -1 || handle == -2;
}

}  // namespace

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (IsClosed(fd)) {
      // Opened the wrong way round for the stream, so that every write fails
      // as it did on the closed one (EBADF).
      const int placeholder = _open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) {
        _dup2(placeholder, fd);
        _close(placeholder);
      }
    }
    // The bytes as they are: no "\r\n" for "\n" on the way out, and no end
    // at a Ctrl-Z or "\r" dropped on the way in.
    _setmode(fd, _O_BINARY);
  }
}

void IgnoreWriteSignals() {}

void CatchStopSignals() {
  // A process started with Ctrl-C ignored (SetConsoleCtrlHandler(NULL,
  // TRUE), inherited as a new process group has it) is not told of Ctrl-C
  // at all, so it stays ignored.
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

int StopSignal() {
  return stopSignal;
}

const char* SignalName(int signal) {
  switch (signal) {
    case kInterrupt:
      return "Ctrl-C";
    case kBreak:
      return "Ctrl-Break";
    case kHangUp:
      return "the console closing";
    default:
      return "a signal";
  }
}

void WriteStandardErrorNow(const char* text, size_t size) {
  const HANDLE error = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  for (size_t at = 0; at < size;) {
    DWORD wrote = 0;
    if (!WriteFile(error, text + at, static_cast<DWORD>(size - at), &wrote, nullptr) ||
        wrote == 0) {
      break;
    }
    at += wrote;
  }
}

void WaitForProcessEnd() {
  for (;;) Sleep(INFINITE);
}

void EndProcessNow(int status) {
  _exit(status);
}

unsigned AvailableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<uintptr_t>(process)));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

size_t RaiseOpenFileLimit(size_t wanted) {
  return wanted;
}

}  // namespace platform
