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

}  // namespace

void WriteHeaderBlock(int32_t n, uint8_t block[kHeaderBytes]) {
  platform::WideString text;
  text.Format(n);
  std::memset(block, 0, kHeaderBytes);
  // At most ten digits: the text always ends inside the block, with a zero.
  for (int32_t i = 0; i < text.Length(); ++i) block[i] = static_cast<uint8_t>(text.At(i));
}

int32_t ReadStoredLength(const uint8_t* deciphered, size_t bytes) {
  platform::WideString text;
  text.AssignNarrow(reinterpret_cast<const char*>(deciphered), bytes);
  const int32_t length = text.Length();
  int32_t i = 0;
  while (i < length && IsBlank(text.At(i))) ++i;
  bool negative = false;
  if (i < length && (text.At(i) == u'+' || text.At(i) == u'-')) negative = text.At(i++) == u'-';
  // Accumulate in 64 bits and stop growing once past the 32-bit range, so
  // that any run of digits saturates instead of overflowing.
  int64_t value = 0;
  for (; i < length && IsDigit(text.At(i)); ++i) {
    if (value <= INT32_MAX) value = value * 10 + (text.At(i) - u'0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
