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
    // One byte more than is sealed, so that even n = 0 has a real buffer.
    const Bytes data = RandomBytes(rng, static_cast<size_t>(n) + 1);
    Bytes viaExport(static_cast<size_t>(SealedLength(n))), viaTool(viaExport.size());
    ASSERT_EQ(Encrypt(data.data(), viaExport.data(), n), SealedLength(n));
    ASSERT_EQ(tool.Encrypt(data.data(), viaTool.data(), n), SealedLength(n));
    EXPECT_EQ(Hex(viaExport), Hex(viaTool));

    Bytes opened(viaExport.size());
    EXPECT_EQ(Decrypt(viaExport.data(), opened.data(), SealedLength(n)), n - 1);
    EXPECT_EQ(Hex(opened.data(), static_cast<size_t>(n)), Hex(data.data(), static_cast<size_t>(n)));
  }
  EXPECT_EQ(Bytes(inputArea, inputArea + input.size()), input);
  EXPECT_EQ(Bytes(outputArea, outputArea + output.size()), output);
  EXPECT_EQ(theLoadCount, loadCount);
}

// A null pointer that would be read or written through is refused at the
// boundary: -1, and neither buffer that was given is written. Sealing nothing
// reads nothing, so a null input with n = 0 still seals the empty buffer.
TEST(BufferExports, NullPointersAreRefused) {
  const Bytes data(20, 7);
  Bytes sealed(48);
  ASSERT_EQ(Encrypt(data.data(), sealed.data(), 20), 48);  // opens to 20 bytes
  using Export = int32_t (*)(const uint8_t*, uint8_t*, int32_t);
  const struct {
    const char* what;
    Export call;
    const Bytes* input;  // nullptr: a null input
    bool output;         // false: a null output
    int32_t n;
  } cases[] = {
      {"Encrypt, null input", Encrypt, nullptr, true, 5},
      {"Encrypt, null output", Encrypt, &data, false, 5},
      {"Encrypt, both null, n = 0", Encrypt, nullptr, false, 0},
      {"Encrypt, null output, n = 0", Encrypt, &data, false, 0},
      {"Decrypt, null input", Decrypt, nullptr, true, 32},
      {"Decrypt, null output", Decrypt, &sealed, false, 48},
      {"Decrypt, both null", Decrypt, nullptr, false, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes input = c.input == nullptr ? Bytes() : *c.input;
    Bytes output(64, 0xa5);
    EXPECT_EQ(c.call(c.input == nullptr ? nullptr : input.data(),
                     c.output ? output.data() : nullptr, c.n),
              -1);
    EXPECT_EQ(output, Bytes(64, 0xa5)) << "output written";
    if (c.input != nullptr) {
      EXPECT_EQ(input, *c.input) << "input written";
    }
  }
  Bytes empty(16), emptyFromNull(16);
  EXPECT_EQ(Encrypt(data.data(), empty.data(), 0), 16);
  EXPECT_EQ(Encrypt(nullptr, emptyFromNull.data(), 0), 16);
  EXPECT_EQ(emptyFromNull, empty);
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
