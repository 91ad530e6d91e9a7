// Many threads at once: some on the buffer exports, which share nothing, and
// others on the file exports, which take turns on the library's areas. Run
// under ThreadSanitizer by the test script; every result must be right.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encryption.h"
#include "test_support.h"

namespace {

TEST(ThreadStress, BufferAndFileExportsTogether) {
  constexpr int kBufferThreads = 8, kFileThreads = 4, kRounds = 40;
  TempFolder folder;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;

  for (int t = 0; t < kBufferThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(100 + static_cast<unsigned>(t));
      for (int round = 0; round < kRounds; ++round) {
        const Bytes data = RandomBytes(rng, rng() % 3000);
        const auto n = static_cast<int32_t>(data.size());
        const int32_t sealedLength = 16 * ((n + 31) / 16);
        Bytes sealed(static_cast<size_t>(sealedLength)), opened(sealed.size());
        Bytes inPlace = data;
        inPlace.resize(sealed.size());
        if (Encrypt(data.data(), sealed.data(), n) != sealedLength ||
            Encrypt(inPlace.data(), inPlace.data(), n) != sealedLength || inPlace != sealed ||
            Decrypt(sealed.data(), opened.data(), sealedLength) != n - 1 ||
            !std::equal(data.begin(), data.end(), opened.begin())) {
          ++failures;
        }
      }
    });
  }
  for (int t = 0; t < kFileThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(200 + static_cast<unsigned>(t));
      const std::string name = std::to_string(t);
      const auto path = [&](const char* what) { return folder.path() / (what + name); };
      for (int round = 0; round < kRounds / 4; ++round) {
        const Bytes data = RandomBytes(rng, rng() % 10208);
        WriteBytes(path("plain-"), data);
        if (PEncryptFile(path("plain-").u16string().c_str(), path("sealed-").u16string().c_str()) !=
                1 ||
            PDecryptFile(path("sealed-").u16string().c_str(),
                         path("opened-").u16string().c_str()) != 1 ||
            ReadBytes(path("opened-")) != data) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
