// WideString: a reference-counted string of 16-bit characters (UTF-16 code
// units), NUL-terminated. Copies share one heap block until either is changed;
// each copy is released on its own, and releasing one leaves the others
// intact. The count is atomic, so copies may be released on different threads.
// Texts of up to 15 characters (a number, a header block's text) are held in
// the string itself and take nothing from the heap.
//
// Operations that need memory throw std::bad_alloc when the heap fails and
// leave the string as it was.
//
// Misuse is not checked for. A null text is read through (a fault), and a
// text with no NUL is read past its end until a zero unit turns up; a text
// longer than 2^30 - 1 units throws std::bad_alloc. One string object may
// be read by many threads at once, but not changed (assigned, formatted)
// while another thread uses that same object: only the count of a shared
// block is atomic.

#ifndef ENCRYPTION_PLATFORM_WIDE_STRING_H_
#define ENCRYPTION_PLATFORM_WIDE_STRING_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform {

class WideString {
 public:
  WideString() noexcept = default;
  // Copies |text|, 16-bit units (char16_t, or wchar_t where it is 16 bits),
  // up to its terminating NUL.
  template <class Unit, class = std::enable_if_t<sizeof(Unit) == 2>>
  explicit WideString(const Unit* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    char16_t* chars = Reserve(length);
    for (size_t i = 0; i < length; ++i) chars[i] = static_cast<char16_t>(text[i]);
    chars[length] = u'\0';
  }
  WideString(const WideString& other) noexcept;
  WideString(WideString&& other) noexcept;
  WideString& operator=(const WideString& other) noexcept;
  WideString& operator=(WideString&& other) noexcept;
  ~WideString();

  // Replaces the text with the decimal form of |value| that "%d" gives: an
  // optional "-" and the digits, with no leading zeros.
  void Format(int32_t value);

  // Replaces the text with the narrow text at |text|, which ends at its first
  // zero byte or after |limit| bytes, whichever comes first. Each byte becomes
  // the character of the same value (ISO 8859-1), so ASCII stays ASCII.
  // With |limit| 0 nothing is read, so |text| may then be null.
  void AssignNarrow(const char* text, size_t limit);

  int32_t Length() const noexcept;
  // The character at |index|, 0 <= index < Length(). Index Length() gives the
  // NUL; any other index outside the text reads memory beyond it.
  char16_t At(int32_t index) const noexcept;
  // The characters, NUL-terminated; valid while this string is unchanged (a
  // long text's also while any copy that shares it lives).
  const char16_t* Text() const noexcept;

 private:
  struct Block;
  static Block* Allocate(int32_t length);
  // Makes the string |length| characters long and returns where its text,
  // and the NUL after it, are to be written.
  char16_t* Reserve(size_t length);
  void Replace(Block* block) noexcept;

  static constexpr size_t kInline = 15;
  Block* block_ = nullptr;  // the heap block of a long text; null for a short one
  int32_t length_ = 0;      // the length of a short text
  char16_t inline_[kInline + 1] = {};
};

// Decodes the code point that starts at |*text|, a character before the NUL
// that ends a UTF-16 text, into |*codePoint| and moves |*text| past its one
// or two units. False, leaving both as they were, on an unpaired surrogate,
// which no valid UTF-16 text holds: a high one that no low one follows (the
// NUL included), or a low one with no high one before it. Called at the
// NUL itself, it decodes code point 0 and moves past the end of the text.
bool NextCodePoint(const char16_t** text, char32_t* codePoint) noexcept;

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WIDE_STRING_H_
