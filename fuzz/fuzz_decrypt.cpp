// Decrypt on arbitrary bytes and lengths, against a plain reading of the
// format: decipher the whole blocks, read the stored length the simple way,
// accept it only when it fits. The input is exactly the bytes given and the
// output exactly the room the contract promises, so AddressSanitizer sees any
// access past either.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tool/aes_tool.h"

namespace {

// The stored length as a reader would write it from the rule: blanks, one
// sign, digits, saturating; the text ends at the first zero byte.
int64_t ReferenceLength(const std::vector<uint8_t>& plain) {
  size_t i = 0;
  while (i < plain.size() && (plain[i] == ' ' || (plain[i] >= 9 && plain[i] <= 13))) ++i;
  bool negative = false;
  if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) negative = plain[i++] == '-';
  int64_t value = 0;
  for (; i < plain.size() && plain[i] >= '0' && plain[i] <= '9'; ++i) {
    value = value * 10 + (plain[i] - '0');
    if (value > INT32_MAX) return negative ? -1 : INT64_MAX;
  }
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RequireKey();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // The first byte, when there is one, cuts up to 15 bytes off the length
  // that Decrypt is told, so that lengths short of the buffer are tried too.
  const size_t cut = size > 0 ? data[0] % 16 : 0;
  const auto n = static_cast<int32_t>(size > cut ? size - cut : size);

  const size_t room = n > 16 ? static_cast<size_t>(n) - 16 : 0;
  std::vector<uint8_t> output(room);
  // With no room the vector may have no storage, and a null output is refused
  // before the header is read: a byte of its own instead, which must stay.
  uint8_t noRoom = 0xa5;
  const int32_t result = Decrypt(data, room > 0 ? output.data() : &noRoom, n);
  FUZZ_CHECK(noRoom == 0xa5);

  int32_t expected = -1;
  std::vector<uint8_t> plain(static_cast<size_t>(n / 16 * 16));
  if (n >= 16) {
    AesTool::CbcDecrypt(data, plain.data(), n);
    const int64_t stored = ReferenceLength(plain);
    if (stored >= 0 && stored <= static_cast<int64_t>(plain.size()) - 16) {
      expected = static_cast<int32_t>(stored) - 1;
    }
  }
  FUZZ_CHECK(result == expected);
  if (result >= 0) {
    FUZZ_CHECK(std::memcmp(output.data(), plain.data() + 16, static_cast<size_t>(result) + 1) == 0);
  }
  return 0;
}
