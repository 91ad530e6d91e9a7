#include "cli/key.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>

#include "cli/text.h"
#include "encryption.h"

namespace {

constexpr char kForm[] =
    "The key is read from ENCRYPTION_KEY, as 32 hexadecimal digits (the 16 key bytes), or from "
    "the file that ENCRYPTION_KEY_FILE names, which holds those 32 digits with only white space "
    "around them. Set exactly one of the two; 'encryption keygen FILE' makes a key file.";

bool IsKeyText(const char* text, size_t length) {
  if (length != 32) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Whether the file holds a key in the form the library reads. Its bytes are
// wiped after the look.
std::string CheckKeyFile(const char* file) {
  // As the library reads it: without waiting on a pipe, regular files only,
  // at most 4,096 bytes.
  const int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const int openError = errno;
  const std::string path = Shown(file);
  if (fd < 0) return std::string("cannot read the key file ") + path + ": " + strerror(openError);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return std::string("the key file ") + path + " is not a regular file";
  }
  char text[4097];
  const ssize_t length = read(fd, text, sizeof text);
  const int readError = errno;
  close(fd);
  std::string problem;
  if (length < 0) {
    problem = std::string("cannot read the key file ") + path + ": " + strerror(readError);
  } else if (static_cast<size_t>(length) == sizeof text) {
    problem = std::string("the key file ") + path + " is longer than 4,096 bytes";
  } else {
    size_t begin = 0, end = static_cast<size_t>(length);
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (!IsKeyText(text + begin, end - begin)) {
      problem = std::string("the key file ") + path + " does not hold a key";
    }
  }
  explicit_bzero(text, sizeof text);
  return problem;
}

}  // namespace

bool LibraryHasKey() {
  // Sealing nothing: the input must still be a real buffer, as the library
  // refuses a null one.
  const uint8_t nothing[1] = {};
  uint8_t sealed[16];
  return Encrypt(nothing, sealed, 0) == 16;
}

std::string ExplainMissingKey() {
  const char* key = getenv("ENCRYPTION_KEY");
  const char* file = getenv("ENCRYPTION_KEY_FILE");
  std::string problem;
  if (key == nullptr && file == nullptr) {
    problem = "no key is set";
  } else if (key != nullptr && file != nullptr) {
    problem = "both ENCRYPTION_KEY and ENCRYPTION_KEY_FILE are set";
  } else if (key != nullptr) {
    problem = IsKeyText(key, strlen(key)) ? "the library could not take the key"
                                          : "ENCRYPTION_KEY is not 32 hexadecimal digits";
  } else {
    problem = CheckKeyFile(file);
    if (problem.empty()) problem = "the library could not take the key";
  }
  return problem + ".\n" + kForm;
}

std::string MakeKeyFile(const std::string& path) {
  uint8_t key[16];
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    return std::string("cannot get random bytes: ") + strerror(errno);
  }
  char text[33];
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof key; ++i) {
    text[2 * i] = kDigits[key[i] >> 4];
    text[2 * i + 1] = kDigits[key[i] & 15];
  }
  text[32] = '\n';
  explicit_bzero(key, sizeof key);

  std::string problem;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    problem =
        Shown(path) + ": " +
        (error == EEXIST ? "already exists; a key file is never overwritten" : strerror(error));
  } else {
    // 0600 whatever the umask: the file is for its owner alone.
    const bool written = fchmod(fd, 0600) == 0 && write(fd, text, sizeof text) == sizeof text;
    if (close(fd) != 0 || !written) {
      const int error = errno;
      problem = Shown(path) + ": " + strerror(error);
      unlink(path.c_str());
    }
  }
  explicit_bzero(text, sizeof text);
  return problem;
}
