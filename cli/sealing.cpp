#include "cli/sealing.h"

#include <algorithm>

#include "cli/library.h"
#include "tool/sealed_file.h"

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
