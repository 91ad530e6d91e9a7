// The command's words for error numbers: glibc's, whose strerror this build
// runs on, for every entry of the table, and for every error the platform
// code gives; strerror's own for the rest.

#include "platform/error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace {

TEST(ErrorText, HoldsGlibcsWordsForEveryEntry) {
  size_t count = 0;
  const platform::ErrorWords* table = platform::ErrorTable(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].error);
    EXPECT_STREQ(table[i].text, std::strerror(table[i].error));
    EXPECT_STREQ(platform::ErrorText(table[i].error), std::strerror(table[i].error));
  }
}

// The errors that platform/posix and platform/windows give the command, and
// those it names itself: each is worded by the table, not left to a C
// runtime whose words differ.
TEST(ErrorText, WordsEveryErrorThePlatformGives) {
  size_t count = 0;
  const platform::ErrorWords* table = platform::ErrorTable(&count);
  const auto inTable = [&](int error) {
    for (size_t i = 0; i < count; ++i) {
      if (table[i].error == error) return true;
    }
    return false;
  };
  for (const int error :
       {EACCES,    EAGAIN,  EBADF,      EBUSY,     EEXIST,       EFBIG,  EILSEQ, EINTR,  EINVAL,
        EIO,       EISDIR,  ELOOP,      EMFILE,    ENAMETOOLONG, ENOENT, ENOMEM, ENOSPC, ENOTDIR,
        ENOTEMPTY, ENOTSUP, EOPNOTSUPP, EOVERFLOW, EPERM,        EPIPE,  EROFS,  EXDEV}) {
    EXPECT_TRUE(inTable(error)) << error << ": " << std::strerror(error);
  }
}

TEST(ErrorText, LeavesOtherNumbersToStrerror) {
  for (const int error : {EDQUOT, ENOTCONN, 0, 100000}) {
    SCOPED_TRACE(error);
    // One after the other: strerror may give an unknown number's words in
    // a buffer that its next call replaces.
    const std::string ours = platform::ErrorText(error);
    const std::string theirs = std::strerror(error);
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
