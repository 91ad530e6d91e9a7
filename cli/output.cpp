#include "cli/output.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

int stdoutError = 0;  // the first error writing standard output

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (vfprintf(stdout, format, arguments) < 0 && stdoutError == 0) stdoutError = errno;
  va_end(arguments);
}

int FinishOutput(int status) {
  // Standard output first, so that its loss can still be told on standard
  // error. A close that fails (a file system that reports late) counts too.
  if (fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  const bool outLost = ferror(stdout) != 0;
  if (fclose(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  if (outLost || stdoutError != 0) {
    if (stdoutError != 0) {
      fprintf(stderr, "encryption: cannot write the report: %s\n", strerror(stdoutError));
    } else {
      fprintf(stderr, "encryption: cannot write the report\n");
    }
    if (status == 0) status = 1;
  }
  const bool errLost = fflush(stderr) != 0 || ferror(stderr) != 0;
  if ((fclose(stderr) != 0 || errLost) && status == 0) status = 1;
  return status;
}

void Say(const std::string& message) {
  fprintf(stderr, "encryption: %s\n", message.c_str());
}
