// The header block: how the data's length is written, and how leniently it is
// read back from deciphered bytes that may be anything.

#include "tool/sealed_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

TEST(SealedFormat, SealedLengths) {
  const struct {
    int32_t n, sealed;
  } cases[] = {{0, 16},  {1, 32},  {15, 32},   {16, 32},       {17, 48},
               {32, 48}, {33, 64}, {100, 128}, {10239, 10256}, {kMaxSealedData, INT32_MAX - 15}};
  for (const auto& c : cases) EXPECT_EQ(SealedLength(c.n), c.sealed) << c.n;
}

TEST(SealedFormat, HeaderBlockHoldsTheDecimalLength) {
  for (int32_t n : {0, 7, 100, 10239, 1000000000, INT32_MAX - 31}) {
    uint8_t block[kHeaderBytes];
    std::memset(block, 0xee, sizeof block);
    WriteHeaderBlock(n, block);
    const std::string digits = std::to_string(n);
    Bytes expected(digits.begin(), digits.end());
    expected.resize(kHeaderBytes, 0);
    EXPECT_EQ(Hex(block, kHeaderBytes), Hex(expected)) << n;
  }
}

TEST(SealedFormat, StoredLengthIsReadLeniently) {
  const struct {
    std::string text;
    int32_t stored;
  } cases[] = {
      {"100", 100},
      {"   42", 42},       // leading blanks
      {"\t\n\v\f\r7", 7},  // every kind of white space
      {"0007", 7},         // leading zeros
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"5abc", 5},  // digits up to the first other character
      {"1 2", 1},
      {"", 0},  // no digit at all
      {"abc", 0},
      {" +", 0},
      {"+-5", 0},  // one sign only
      {"- 5", 0},
      {"\xa0"
       "5",
       0},  // a byte outside ASCII is no blank
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},  // beyond the range: saturates
      {"99999999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    Bytes buffer(c.text.begin(), c.text.end());
    buffer.resize(buffer.size() + 16, 0);  // the text ends at the first zero byte
    buffer.push_back('9');                 // ... so this digit is not part of it
    EXPECT_EQ(ReadStoredLength(buffer.data(), buffer.size()), c.stored) << '"' << c.text << '"';
  }
}

TEST(SealedFormat, StoredLengthTextEndsWithTheBuffer) {
  // With no zero byte, the text runs to the end of what was deciphered, and
  // no further: the digit beyond |bytes| is not read.
  const std::string text = "   123456";
  EXPECT_EQ(ReadStoredLength(reinterpret_cast<const uint8_t*>(text.data()), 6), 123);
  EXPECT_EQ(ReadStoredLength(reinterpret_cast<const uint8_t*>(text.data()), 0), 0);
}

}  // namespace
