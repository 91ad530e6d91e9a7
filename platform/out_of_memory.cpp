// EndOnOutOfMemory (platform/process.h): a terminate handler that tells an
// exception of memory running out from any other. How the line is written
// and the process ended is each system's (platform/out_of_memory.h).

#include "platform/out_of_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/process.h"

namespace platform {

namespace {

int outOfMemoryStatus = 1;
const char* outOfMemoryLine = "";
std::terminate_handler previousTerminate = nullptr;

// Nothing here allocates: memory has run out.
[[noreturn]] void OnTerminate() {
  bool outOfMemory = false;
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (!outOfMemory) {
    if (previousTerminate != nullptr) previousTerminate();
    std::abort();
  }
  // Several workers may run out at once: the first tells it and ends the
  // process, the others wait for that.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) WaitForProcessEnd();
  // What the report has told so far first, then why it ends.
  std::fflush(stdout);
  WriteStandardErrorNow(outOfMemoryLine, std::strlen(outOfMemoryLine));
  EndProcessNow(outOfMemoryStatus);
}

}  // namespace

void EndOnOutOfMemory(int status, const char* line) {
  outOfMemoryStatus = status;
  outOfMemoryLine = line;
  previousTerminate = std::set_terminate(OnTerminate);
}

}  // namespace platform
