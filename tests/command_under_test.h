// Which `encryption` command the tests run: the one this build made, or the
// one the environment names, such as a Windows build run under Wine:
//
//   ENCRYPTION_TEST_COMMAND=/abs/build-windows/encryption.exe
//   ENCRYPTION_TEST_LAUNCHER=wine        (words split at spaces)
//
// A command whose name ends in ".exe" is the Windows one: the cases that
// only a POSIX system has are skipped for it, each saying why.

#ifndef ENCRYPTION_TESTS_COMMAND_UNDER_TEST_H_
#define ENCRYPTION_TESTS_COMMAND_UNDER_TEST_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace command_under_test {

// The program to start, as an absolute path.
inline std::string CommandPath() {
  const char* given = std::getenv("ENCRYPTION_TEST_COMMAND");
  return given != nullptr && *given != '\0' ? given : ENCRYPTION_COMMAND_PATH;
}

// The words that come before the command on its command line, if any.
inline std::vector<std::string> Launcher() {
  std::vector<std::string> words;
  const char* given = std::getenv("ENCRYPTION_TEST_LAUNCHER");
  std::istringstream line(given != nullptr ? given : "");
  for (std::string word; line >> word;) words.push_back(word);
  return words;
}

// The whole command line that starts the command, before its arguments.
inline std::vector<std::string> CommandLine() {
  std::vector<std::string> words = Launcher();
  words.push_back(CommandPath());
  return words;
}

inline bool WindowsCommand() {
  const std::string path = CommandPath();
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

}  // namespace command_under_test

// Ends the test as skipped when the command is the Windows one, which has no
// |what| (a phrase: "file modes and the umask").
#define SKIP_UNLESS_POSIX_COMMAND(what)                                         \
  do {                                                                          \
    if (::command_under_test::WindowsCommand()) {                               \
      GTEST_SKIP() << "only a POSIX system has " << what << "; the command is " \
                   << ::command_under_test::CommandPath();                      \
    }                                                                           \
  } while (0)

// Ends the test as skipped when the command is the Windows one, for what Wine
// does not show a Windows program as Windows would (|why|: "Wine shows a
// link to a file as the file itself").
#define SKIP_UNDER_WINE(why)                                             \
  do {                                                                   \
    if (::command_under_test::WindowsCommand()) {                        \
      GTEST_SKIP() << "not for the Windows command under Wine: " << why; \
    }                                                                    \
  } while (0)

// Ends the test as skipped unless the command is the Windows one.
#define SKIP_UNLESS_WINDOWS_COMMAND()                                  \
  do {                                                                 \
    if (!::command_under_test::WindowsCommand()) {                     \
      GTEST_SKIP() << "a case of the Windows command; the command is " \
                   << ::command_under_test::CommandPath()              \
                   << " (ENCRYPTION_TEST_COMMAND names another)";      \
    }                                                                  \
  } while (0)

#endif  // ENCRYPTION_TESTS_COMMAND_UNDER_TEST_H_
