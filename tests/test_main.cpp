// The main of the test programs that link the library's objects. Those
// objects take the key while the program loads, before main: from
// ENCRYPTION_KEY, or from the file that ENCRYPTION_KEY_FILE names. The tests
// expect the test key and no key file, as ctest runs them; started any other
// way (by hand, from a shell that holds a key of its own), the program sets
// both and starts itself again, once, so that the library starts under the
// test key.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool UnderTestKey() {
  const char* key = std::getenv("ENCRYPTION_KEY");
  return key != nullptr && std::strcmp(key, ENCRYPTION_TEST_KEY) == 0 &&
         std::getenv("ENCRYPTION_KEY_FILE") == nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!UnderTestKey()) {
    // The environment, once set, satisfies UnderTestKey: the program starts
    // again at most once.
    if (setenv("ENCRYPTION_KEY", ENCRYPTION_TEST_KEY, 1) == 0 &&
        unsetenv("ENCRYPTION_KEY_FILE") == 0) {
      execv("/proc/self/exe", argv);
    }
    std::fprintf(stderr,
                 "%s: cannot start again under the test key (%s); run it through ctest, or "
                 "with ENCRYPTION_KEY set to ENCRYPTION_TEST_KEY of tests/CMakeLists.txt and "
                 "ENCRYPTION_KEY_FILE unset\n",
                 argv[0], std::strerror(errno));
    return 1;
  }
  // GoogleTest's death tests start the program again from argv[0]: started by
  // a bare name found on PATH, that name would be looked up in the current
  // folder, which may hold another program of it. The program's own file,
  // as the system names it, is the one to start (its name kept for
  // GoogleTest's reports).
  static char self[4096] = "/proc/self/exe";
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
  } else {
    std::strcpy(self, "/proc/self/exe");
  }
  if (argc > 0) argv[0] = self;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
