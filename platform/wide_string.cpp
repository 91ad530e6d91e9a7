#include "platform/wide_string.h"

#include <atomic>
#include <limits>
#include <new>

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
  if (block_ != nullptr && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    HeapRelease(block_);
  }
  block_ = block;
}

char16_t* WideString::Reserve(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) throw std::bad_alloc();
  Block* block = length == 0 ? nullptr : Allocate(static_cast<int32_t>(length));
  Replace(block);
  return block == nullptr ? nullptr : block->chars();
}

WideString::WideString(const WideString& other) noexcept : block_(other.block_) {
  if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
}

WideString::WideString(WideString&& other) noexcept : block_(other.block_) {
  other.block_ = nullptr;
}

WideString& WideString::operator=(const WideString& other) noexcept {
  if (other.block_ != nullptr) other.block_->references.fetch_add(1, std::memory_order_relaxed);
  Replace(other.block_);
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    Replace(other.block_);
    other.block_ = nullptr;
  }
  return *this;
}

WideString::~WideString() {
  Replace(nullptr);
}

void WideString::Format(int32_t value) {
  char16_t digits[11];  // ten digits of the largest magnitude, then the sign
  int count = 0;
  // Work on the magnitude as unsigned so that the most negative value needs
  // no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = u'-';
  Block* block = Allocate(count);
  for (int i = 0; i < count; ++i) block->chars()[i] = digits[count - 1 - i];
  Replace(block);
}

void WideString::AssignNarrow(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) throw std::bad_alloc();
  Block* block = nullptr;
  if (length != 0) {
    block = Allocate(static_cast<int32_t>(length));
    for (size_t i = 0; i < length; ++i) {
      block->chars()[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
  }
  Replace(block);
}

int32_t WideString::Length() const noexcept {
  return block_ == nullptr ? 0 : block_->length;
}

char16_t WideString::At(int32_t index) const noexcept {
  return block_->chars()[index];
}

const char16_t* WideString::Text() const noexcept {
  return block_ == nullptr ? u"" : block_->chars();
}

}  // namespace platform
