// The library object and the buffer exports, in this process: its start-up
// ran before main with ENCRYPTION_KEY set to the FIPS-197 A.1 key (the test
// runner sets it).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "cipher/aes128.h"
#include "cipher/key_schedules.h"
#include "encryption.h"
#include "library/encryption_app.h"
#include "platform/heap.h"
#include "test_support.h"
#include "tool/aes_tool.h"
#include "tool/sealed_format.h"

namespace {

TEST(LibraryStartUp, BuiltBothSchedulesFromTheSettingAndTheTool) {
  const char* setting = std::getenv("ENCRYPTION_KEY");
  ASSERT_NE(setting, nullptr) << "run through ctest, which sets ENCRYPTION_KEY";
  ASSERT_STREQ(setting, ENCRYPTION_TEST_KEY);
  const Bytes key = FromHex(ENCRYPTION_TEST_KEY);
  KeySchedules expected = {};
  ExpandEncryptKey(expected.encrypt, key.data());
  ExpandDecryptKey(expected.decrypt, key.data());
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&theKeySchedules), sizeof theKeySchedules),
            Hex(reinterpret_cast<const uint8_t*>(&expected), sizeof expected));
  EXPECT_EQ(theKeySchedules.encrypt[4], 0xa0fafe17u);  // FIPS-197 A.1, w[4]

  ASSERT_NE(theTamselAesApp.tool, nullptr);
  EXPECT_NE(dynamic_cast<AesTool*>(theTamselAesApp.tool), nullptr);
}

// The exports hand their arguments to the tool and its result back, and work
// nowhere else: the areas and the load count stay as they were.
TEST(BufferExports, ForwardToTheToolAndLeaveTheAreasAlone) {
  std::mt19937 rng(5);
  theTamselAesApp.inputArea[7] = 0x11;
  theTamselAesApp.outputArea[9] = 0x22;
  const auto* inputArea = theTamselAesApp.inputArea;
  const auto* outputArea = theTamselAesApp.outputArea;
  const Bytes input(inputArea, inputArea + sizeof theTamselAesApp.inputArea);
  const Bytes output(outputArea, outputArea + sizeof theTamselAesApp.outputArea);
  const int32_t loadCount = theLoadCount;
  AesTool tool;
  for (int32_t n : {0, 1, 16, 100, 5000}) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(rng, static_cast<size_t>(n));
    Bytes viaExport(static_cast<size_t>(SealedLength(n))), viaTool(viaExport.size());
    ASSERT_EQ(Encrypt(data.data(), viaExport.data(), n), SealedLength(n));
    ASSERT_EQ(tool.Encrypt(data.data(), viaTool.data(), n), SealedLength(n));
    EXPECT_EQ(Hex(viaExport), Hex(viaTool));

    Bytes opened(viaExport.size());
    EXPECT_EQ(Decrypt(viaExport.data(), opened.data(), SealedLength(n)), n - 1);
    EXPECT_EQ(Hex(opened.data(), static_cast<size_t>(n)), Hex(data));
  }
  EXPECT_EQ(Bytes(inputArea, inputArea + input.size()), input);
  EXPECT_EQ(Bytes(outputArea, outputArea + output.size()), output);
  EXPECT_EQ(theLoadCount, loadCount);
}

// In place, the exports need the heap; when it fails they give -1 and
// write nothing.
TEST(BufferExports, FailedAllocationGivesMinusOne) {
  Bytes buffer(64, 0xa5);
  Bytes sealed(64);
  ASSERT_EQ(Encrypt(buffer.data(), sealed.data(), 40), 64);
  const Bytes before = buffer, sealedBefore = sealed;
  platform::SetHeapFailureForTesting(true);
  const int32_t sealedResult = Encrypt(buffer.data(), buffer.data(), 40);
  const int32_t openedResult = Decrypt(sealed.data(), sealed.data(), 64);
  platform::SetHeapFailureForTesting(false);
  EXPECT_EQ(sealedResult, -1);
  EXPECT_EQ(openedResult, -1);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(sealed, sealedBefore);
}

// Calls on many threads at once each give the bytes that one call alone gives.
TEST(BufferExports, ManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::mt19937 rng(6);
  std::vector<Bytes> inputs, expected;
  for (int i = 0; i < kThreads; ++i) {
    inputs.push_back(RandomBytes(rng, 64 + 97 * static_cast<size_t>(i)));
    Bytes sealed(static_cast<size_t>(SealedLength(static_cast<int32_t>(inputs.back().size()))));
    Encrypt(inputs.back().data(), sealed.data(), static_cast<int32_t>(inputs.back().size()));
    expected.push_back(sealed);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Bytes& in = inputs[static_cast<size_t>(t)];
      const Bytes& want = expected[static_cast<size_t>(t)];
      const auto n = static_cast<int32_t>(in.size());
      Bytes sealed(want.size()), opened(want.size());
      for (int r = 0; r < kRounds; ++r) {
        if (Encrypt(in.data(), sealed.data(), n) != static_cast<int32_t>(want.size()) ||
            sealed != want ||
            Decrypt(sealed.data(), opened.data(), static_cast<int32_t>(sealed.size())) != n - 1 ||
            std::memcmp(opened.data(), in.data(), in.size()) != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
