#include "cli/output.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/error_text.h"
#include "platform/streams.h"

namespace {

int stdoutError = 0;  // the first error writing standard output

// |format| with its |arguments| as printf makes it, into |*text|; false,
// errno set, when the format fails (an encoding error).
bool Formatted(const char* format, va_list arguments, std::string* text) {
  va_list again;
  va_copy(again, arguments);
  const int length = vsnprintf(nullptr, 0, format, arguments);
  if (length > 0) {
    text->resize(static_cast<size_t>(length) + 1);
    vsnprintf(text->data(), text->size(), format, again);
    text->resize(static_cast<size_t>(length));
  }
  va_end(again);
  return length >= 0;
}

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text;
  const bool formatted = Formatted(format, arguments, &text);
  va_end(arguments);
  if ((!formatted || !platform::WriteText(platform::kStandardOutput, text)) && stdoutError == 0) {
    stdoutError = errno;
  }
}

void PrintError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text;
  const bool formatted = Formatted(format, arguments, &text);
  va_end(arguments);
  // Standard error has no one to tell its losses to but the exit status,
  // which FinishOutput takes from the stream's own error mark.
  if (formatted) (void)platform::WriteText(platform::kStandardError, text);
}

int FinishOutput(int status) {
  // Standard output first, so that its loss can still be told on standard
  // error. A close that fails (a file system that reports late) counts too.
  if (fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  const bool outLost = ferror(stdout) != 0;
  if (fclose(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  if (outLost || stdoutError != 0) {
    if (stdoutError != 0) {
      PrintError("encryption: cannot write the report: %s\n", platform::ErrorText(stdoutError));
    } else {
      PrintError("encryption: cannot write the report\n");
    }
    if (status == 0) status = 1;
  }
  const bool errLost = fflush(stderr) != 0 || ferror(stderr) != 0;
  if ((fclose(stderr) != 0 || errLost) && status == 0) status = 1;
  return status;
}

void Say(const std::string& message) {
  (void)platform::WriteText(platform::kStandardError, "encryption: " + message + "\n");
}
