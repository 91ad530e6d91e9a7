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
#include "platform/posix/folders.h"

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

// Whether |value| holds what may be a key: a run of 32 or more hexadecimal
// digits, which white space, colons or dashes between them do not break. A
// key put in ENCRYPTION_KEY_FILE by mistake must not be shown back, nor one
// in a path; a file name that merely looks like one is not shown either.
bool LooksLikeKey(const char* value) {
  size_t run = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (isxdigit(c)) {
      if (++run >= 32) return true;
    } else if (!isspace(c) && c != ':' && c != '-') {
      run = 0;
    }
  }
  return false;
}

// Whether the file holds a key in the form the library reads. Its bytes are
// wiped after the look.
std::string CheckKeyFile(const char* file) {
  // As the library reads it: without waiting on a pipe, regular files only,
  // at most 4,096 bytes.
  const int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const int openError = errno;
  const bool secret = LooksLikeKey(file);
  if (fd < 0 && secret) {
    return std::string(
               "ENCRYPTION_KEY_FILE holds what looks like a key, not a path, and is not shown "
               "(no file of that name can be read: ") +
           strerror(openError) +
           "); put the key in a file and name the file there, or put the key in "
           "ENCRYPTION_KEY";
  }
  const std::string path =
      secret ? "that ENCRYPTION_KEY_FILE names (not shown: the name looks like a key)"
             : Shown(file);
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
  // Sealing the empty buffer fails only when the library holds no key (or
  // memory runs out). With n = 0 no input byte is read, so a null input
  // would do as well; only the output must be a real buffer, with room for
  // the one block sealed.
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

  // Whole or not at all: no failure, nor a kill where the file system has
  // unnamed files, leaves an empty or partial key file in the way of the
  // next try.
  std::string problem;
  if (const int error = platform::WriteNewPrivateFile(path, reinterpret_cast<const uint8_t*>(text),
                                                      sizeof text)) {
    problem =
        Shown(path) + ": " +
        (error == EEXIST ? "already exists; a key file is never overwritten" : strerror(error));
  }
  explicit_bzero(text, sizeof text);
  return problem;
}
