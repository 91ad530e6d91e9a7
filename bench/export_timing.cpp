// Times the buffer exports as a caller sees them: the library loaded at run
// time by path, Encrypt and Decrypt found in its export table by the names
// that the platform's callers use, and called on buffers of a few sizes.
// The same program runs on Linux and, built for Windows, under Wine, so that
// scripts/bench.sh can set the two builds side by side in one run.
//
//   export_timing LIBRARY   (the key in ENCRYPTION_KEY)
//
// Prints one line per measure, "encrypt|decrypt BYTES MB/s", each the best
// of several passes of at least 20 ms (MB/s of data bytes, 10^6 a second).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "encryption.h"
#include "platform/library_loader.h"
#include "tool/sealed_format.h"

namespace {

using BufferFunction = int32_t(ENCRYPTION_CALL*)(const uint8_t*, uint8_t*, int32_t);

constexpr int kPasses = 7;
constexpr double kPassSeconds = 0.02;

// The best rate of |kPasses| passes of |call|, which handles |bytes| bytes.
template <typename Call>
double BestRate(int32_t bytes, Call call) {
  // Calls between two readings of the clock: about a mebibyte's worth, so
  // that the clock, which is slow to read under Wine, costs nothing that
  // shows.
  const long batch = std::max<long>(16, (1L << 20) / bytes);
  double best = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    long calls = 0;
    do {
      for (long i = 0; i < batch; ++i) call();
      calls += batch;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < kPassSeconds);
    const double rate = static_cast<double>(bytes) * static_cast<double>(calls) / seconds / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: export_timing LIBRARY\n");
    return 2;
  }
  const platform::LoadedLibrary library(argv[1]);
  if (!library.loaded()) {
    std::fprintf(stderr, "export_timing: cannot load %s\n", argv[1]);
    return 1;
  }
  const auto encrypt = reinterpret_cast<BufferFunction>(
      reinterpret_cast<void (*)()>(library.Find(ENCRYPTION_ENCRYPT_EXPORT)));
  const auto decrypt = reinterpret_cast<BufferFunction>(
      reinterpret_cast<void (*)()>(library.Find(ENCRYPTION_DECRYPT_EXPORT)));
  if (encrypt == nullptr || decrypt == nullptr) {
    std::fprintf(stderr, "export_timing: %s lacks the buffer exports\n", argv[1]);
    return 1;
  }
  for (const int32_t bytes : {16, 1024, 10240, 1 << 20}) {
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> sealed(static_cast<size_t>(SealedLength(bytes)));
    std::vector<uint8_t> opened(sealed.size());
    if (encrypt(data.data(), sealed.data(), bytes) != static_cast<int32_t>(sealed.size()) ||
        decrypt(sealed.data(), opened.data(), static_cast<int32_t>(sealed.size())) != bytes - 1) {
      std::fprintf(stderr, "export_timing: the library does not seal (is ENCRYPTION_KEY set?)\n");
      return 1;
    }
    const double sealing = BestRate(bytes, [&] { encrypt(data.data(), sealed.data(), bytes); });
    const double opening = BestRate(
        bytes, [&] { decrypt(sealed.data(), opened.data(), static_cast<int32_t>(sealed.size())); });
    std::printf("encrypt %d %.0f\ndecrypt %d %.0f\n", static_cast<int>(bytes), sealing,
                static_cast<int>(bytes), opening);
  }
  return 0;
}
