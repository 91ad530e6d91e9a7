#include "tool/sealed_format.h"

#include <cstring>

#include "platform/wide_string.h"

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The bytes before the first zero of the |bytes| at |p|.
size_t Span(const uint8_t* p, size_t bytes) {
  const void* zero = std::memchr(p, 0, bytes);
  return zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : bytes;
}

}  // namespace

void WriteHeaderBlock(int32_t n, uint8_t block[kHeaderBytes]) {
  platform::WideString text;
  text.Format(n);
  std::memset(block, 0, kHeaderBytes);
  // At most ten digits: the text always ends inside the block, with a zero.
  for (int32_t i = 0; i < text.Length(); ++i) block[i] = static_cast<uint8_t>(text.At(i));
}

int32_t ReadStoredLength(const uint8_t* deciphered, size_t bytes) {
  // The text is the bytes up to the first zero, each the character of the
  // same value; only ASCII ones are blanks, signs or digits, so the bytes are
  // read as they stand, with no wide copy made.
  const size_t length = Span(deciphered, bytes);
  size_t i = 0;
  while (i < length && IsBlank(deciphered[i])) ++i;
  bool negative = false;
  if (i < length && (deciphered[i] == '+' || deciphered[i] == '-'))
    negative = deciphered[i++] == '-';
  // Accumulate in 64 bits and stop growing once past the 32-bit range, so
  // that any run of digits saturates instead of overflowing.
  int64_t value = 0;
  for (; i < length && IsDigit(deciphered[i]); ++i) {
    if (value <= INT32_MAX) value = value * 10 + (deciphered[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
