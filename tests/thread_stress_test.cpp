// Many threads at once: some on the buffer exports, which share nothing, and
// others on the file exports, which take turns on the library's areas but
// write their destinations side by side. Run under ThreadSanitizer by the
// test script; every result must be right.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encryption.h"
#include "pwrite_gate.h"
#include "test_support.h"
#include "tool/sealed_file.h"

namespace {

// The sealed file of |data|, as the file exports write it: the buffer of
// the data and one zero byte, sealed by the buffer export.
Bytes SealedFile(const Bytes& data) {
  Bytes loaded = data;
  loaded.push_back(0);
  Bytes sealed(static_cast<size_t>(SealedFileLength(static_cast<int32_t>(data.size()))));
  if (Encrypt(loaded.data(), sealed.data(), static_cast<int32_t>(loaded.size())) !=
      static_cast<int32_t>(sealed.size())) {
    sealed.clear();
  }
  return sealed;
}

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
            ReadBytes(path("sealed-")) != SealedFile(data) ||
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

// The lock covers the library's areas, not the write: while one file export
// is held in the write of its destination, another seals and opens from
// start to end.
TEST(ThreadStress, FileExportWritesDoNotWaitForEachOther) {
  TempFolder folder;
  const auto path = [&](const char* name) { return folder.path() / name; };
  const auto seal = [&](const char* from, const char* to) {
    return PEncryptFile(path(from).u16string().c_str(), path(to).u16string().c_str());
  };
  const auto open = [&](const char* from, const char* to) {
    return PDecryptFile(path(from).u16string().c_str(), path(to).u16string().c_str());
  };
  std::mt19937 rng(300);
  const Bytes heldData = RandomBytes(rng, 5000), data = RandomBytes(rng, 3000);
  WriteBytes(path("held-plain"), heldData);
  WriteBytes(path("plain"), data);
  writeGate.Reset();

  int32_t heldResult = -1;
  std::thread held([&] {
    holdNextWrite = true;
    heldResult = seal("held-plain", "held-sealed");
  });
  const bool arrived = writeGate.AwaitArrival(std::chrono::seconds(30));
  std::future<bool> other;
  bool prompt = false;
  if (arrived) {
    other = std::async(std::launch::async, [&] {
      return seal("plain", "sealed") == 1 && open("sealed", "opened") == 1;
    });
    prompt = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
  writeGate.Open();  // whatever happened: the held call, and any that waits on it, can end
  held.join();

  ASSERT_TRUE(arrived) << "the held call never reached its write";
  EXPECT_TRUE(prompt) << "a file export waited for another's write";
  EXPECT_TRUE(other.get());
  EXPECT_EQ(ReadBytes(path("sealed")), SealedFile(data));
  EXPECT_EQ(ReadBytes(path("opened")), data);
  EXPECT_EQ(heldResult, 1);
  EXPECT_EQ(ReadBytes(path("held-sealed")), SealedFile(heldData));
}

}  // namespace
