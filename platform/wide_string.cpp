/*
 * Keeps a short text inside the object and a long one in a counted heap block, with block_ telling
 * which of the two holds. Format and AssignNarrow both get their room from Reserve, which hands
 * back the inline array or a newly allocated block, so characters that other copies share are not
 * written over. Copying adds a reference; Replace drops one and frees the block with the last.
 */
#include "platform/wide_string.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "platform/heap.h"

namespace platform {

// One heap block: the header, then length + 1 characters.
struct WideString::Block {
  std::atomic<int32_t> references;
  int32_t length;

  char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }
};

WideString::Block* WideString::Allocate(int32_t length) {
  static_assert(alignof(Block) >= alignof(char16_t) && sizeof(Block) % alignof(char16_t) == 0);
  void* storage =
      HeapAllocate(sizeof(Block) + (static_cast<size_t>(length) + 1) * sizeof(char16_t));
  Block* block = new (storage) Block{{1}, length};
  block->chars()[length] = u'\0';
  return block;
}

void WideString::Replace(Block* block) noexcept {
  // The acquire and release ordering makes the other threads' uses of the block finish before
  // whichever thread drops the last reference frees it.
  if (block_ != nullptr && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    HeapRelease(block_);
  }
  block_ = block;
}

char16_t* WideString::Reserve(size_t length) {
  if (length <= kInline) {
    Replace(nullptr);
    length_ = static_cast<int32_t>(length);
    return inline_;
  }
  // Caps the length at 1073741823, so that even a 32-bit size_t holds the byte count: 2^31 plus
  // the header.
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) throw std::bad_alloc();
  // Allocated before the old block is let go, so a throw here leaves the string unchanged. length_
  // is not updated, as Length reads the block's own.
  Block* block = Allocate(static_cast<int32_t>(length));
  Replace(block);
  return block->chars();
}

WideString::WideString(const WideString& other) noexcept
    : block_(other.block_), length_(other.length_) {
  if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
  std::copy(std::begin(other.inline_), std::end(other.inline_), inline_);
}

// Moving is a copy: the source keeps its text and its reference.
WideString::WideString(WideString&& other) noexcept : WideString(std::as_const(other)) {}

WideString& WideString::operator=(const WideString& other) noexcept {
  if (this == &other) return *this;
  if (other.block_ != nullptr) other.block_->references.fetch_add(1, std::memory_order_relaxed);
  Replace(other.block_);
  length_ = other.length_;
  std::copy(std::begin(other.inline_), std::end(other.inline_), inline_);
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  return *this = std::as_const(other);
}

WideString::~WideString() {
  Replace(nullptr);
}

void WideString::Format(int32_t value) {
  char16_t digits[11];  // ten digits of the largest magnitude, then the sign
  size_t count = 0;
  // Work on the magnitude as unsigned so that the most negative value needs
  // no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = u'-';
  char16_t* chars = Reserve(count);
  // The digits were gathered backwards: -120 is held as 0, 2, 1, - and turned round here. At most
  // eleven units fit inline, so no heap is used.
  for (size_t i = 0; i < count; ++i) chars[i] = digits[count - 1 - i];
  chars[count] = u'\0';
}

void WideString::AssignNarrow(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  char16_t* chars = Reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // Through unsigned char, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9 where char is signed.
    chars[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  chars[length] = u'\0';
}

int32_t WideString::Length() const noexcept {
  return block_ == nullptr ? length_ : block_->length;
}

char16_t WideString::At(int32_t index) const noexcept {
  return Text()[index];
}

const char16_t* WideString::Text() const noexcept {
  return block_ == nullptr ? inline_ : block_->chars();
}

bool NextCodePoint(const char16_t** text, char32_t* codePoint) noexcept {
  const auto isHigh = [](char32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; };
  const auto isLow = [](char32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; };
  const char32_t first = (*text)[0];
  if (isLow(first)) return false;
  if (!isHigh(first)) {
    *codePoint = first;
    *text += 1;
    return true;
  }
  const char32_t second = (*text)[1];  // the NUL at worst
  // A pair joins ten bits from each unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (!isLow(second)) return false;
  *codePoint = 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00);
  *text += 2;
  return true;
}

}  // namespace platform
