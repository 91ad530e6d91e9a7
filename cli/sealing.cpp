#include "cli/sealing.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "cli/library.h"
#include "tool/sealed_file.h"

namespace {

// The first sealed block of a buffer depends on its length and the key
// alone: it is the header block enciphered from the all-zero starting
// value. Sealing 32 bytes whose first data block is that first block xor
// |plain| thus gives E(plain) as the second block. |first| is the first
// block of any 32-byte buffer sealed, known to the caller.
std::optional<Block> EncipherAfter(const Block& first, const Block& plain) {
  uint8_t data[32] = {};
  uint8_t sealed[48];
  for (size_t i = 0; i < kHeaderBytes; ++i) data[i] = static_cast<uint8_t>(first[i] ^ plain[i]);
  if (LibraryEncrypt(data, sealed, sizeof data) != static_cast<int32_t>(sizeof sealed)) {
    return std::nullopt;
  }
  Block block;
  std::copy(sealed + kHeaderBytes, sealed + 2 * kHeaderBytes, block.begin());
  return block;
}

// The first block of any 32-byte buffer sealed.
std::optional<Block> FirstBlockOf32() {
  const uint8_t data[32] = {};
  uint8_t sealed[48];
  if (LibraryEncrypt(data, sealed, sizeof data) != static_cast<int32_t>(sizeof sealed)) {
    return std::nullopt;
  }
  Block block;
  std::copy(sealed, sealed + kHeaderBytes, block.begin());
  return block;
}

// The stored lengths (the data and the extra byte) that a sealed file of
// |size| bytes can hold: those L with SealedFileLength(L - 1) == |size|,
// the sixteen from size - 31 to size - 16.
constexpr int32_t kLengthsPerSize = 16;
using FirstBlocks = std::array<Block, kLengthsPerSize>;

// The first blocks of the sealed files of |size| bytes, one for each stored
// length that the size allows; nullopt when the library cannot seal.
std::optional<FirstBlocks> FirstBlocksOfSize(int32_t size) {
  const std::optional<Block> first = FirstBlockOf32();
  if (!first) return std::nullopt;
  FirstBlocks blocks;
  for (int32_t i = 0; i < kLengthsPerSize; ++i) {
    Block header;
    WriteHeaderBlock(size - 31 + i, header.data());
    const std::optional<Block> block = EncipherAfter(*first, header);
    if (!block) return std::nullopt;
    blocks[static_cast<size_t>(i)] = *block;
  }
  return blocks;
}

// Whether the first block of |content|, a multiple of 16 bytes of at least
// 32, is one that a sealed file of its size can begin with. Each size's
// blocks are made once and kept: a folder's files are often of few sizes,
// and sources are never larger than what opens, so the sizes are few.
bool FirstBlockFits(const Bytes& content) {
  // Never destroyed: a worker may still look here while the process exits.
  static auto* const mutex = new std::mutex;
  static auto* const known = new std::map<int32_t, FirstBlocks>;
  const auto size = static_cast<int32_t>(content.size());
  const auto holds = [&content](const FirstBlocks& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [&content](const Block& block) {
      return std::equal(block.begin(), block.end(), content.begin());
    });
  };
  {
    std::lock_guard<std::mutex> lock(*mutex);
    if (const auto found = known->find(size); found != known->end()) return holds(found->second);
  }
  const std::optional<FirstBlocks> blocks = FirstBlocksOfSize(size);
  if (!blocks) return true;  // not known here: the whole check decides
  std::lock_guard<std::mutex> lock(*mutex);
  return holds(known->emplace(size, *blocks).first->second);
}

}  // namespace

bool SealBytes(const Bytes& plain, Bytes* sealed) {
  const auto n = static_cast<int32_t>(plain.size());
  Bytes data(plain.size() + 1);  // the last byte stays zero
  std::copy(plain.begin(), plain.end(), data.begin());
  sealed->resize(static_cast<size_t>(SealedFileLength(n)));
  return LibraryEncrypt(data.data(), sealed->data(), n + 1) == static_cast<int32_t>(sealed->size());
}

// The format has no check value, so this checks what it can: the stored
// length agrees with the file's size, the header block holds it in the one
// form that sealing writes, and the zero fill is zero. Together: sealing the
// opened bytes again gives the file back.
std::optional<Bytes> OpenBytes(const Bytes& sealed) {
  const auto n = static_cast<int32_t>(sealed.size());
  // Sealed files are whole blocks, the header block and at least one more.
  if (n < SealedFileLength(0) || n % kHeaderBytes != 0) return std::nullopt;
  Bytes opened(sealed.size());
  const int32_t result = LibraryDecrypt(sealed.data(), opened.data(), n);
  // A length past the file's own is refused before the sum could overflow.
  if (result < 0 || result > n || SealedFileLength(result) != n) return std::nullopt;
  const int32_t stored = result + 1;  // the data and the extra byte
  Bytes again(sealed.size());
  if (LibraryEncrypt(opened.data(), again.data(), stored) != n || again != sealed)
    return std::nullopt;
  opened.resize(static_cast<size_t>(result));  // what PDecryptFile writes
  return opened;
}

bool IsSealedFile(const Bytes& content) {
  // What OpenBytes refuses before deciphering, then a first block that no
  // sealed file of this size begins with: only content that passes both,
  // almost only a sealed file, is deciphered and sealed again.
  const size_t size = content.size();
  if (size < static_cast<size_t>(SealedFileLength(0)) || size % kHeaderBytes != 0 ||
      size > static_cast<size_t>(kMaxSealedData)) {
    return false;
  }
  return FirstBlockFits(content) && OpenBytes(content).has_value();
}

std::optional<Block> EncipherBlock(const Block& plain) {
  const std::optional<Block> first = FirstBlockOf32();
  if (!first) return std::nullopt;
  return EncipherAfter(*first, plain);
}
