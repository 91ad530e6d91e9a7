// The sealing tool: the sealed-buffer format end to end, the chain, aliasing,
// and what it does with input that it did not seal.

#include "tool/aes_tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "platform/heap.h"
#include "test_support.h"
#include "tool/sealed_format.h"

namespace {

constexpr uint8_t kSentinel = 0xa5;

// Runs each test under the FIPS-197 C.1 key, on each CBC engine this machine
// has, and puts back the schedules and the engine that start-up chose.
class AesToolTest : public ::testing::TestWithParam<const CbcEngine*> {
 protected:
  void SetUp() override {
    savedEngine_ = &ActiveCbcEngine();
    UseCbcEngineForTesting(*GetParam());
    saved_ = theKeySchedules;
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    ExpandEncryptKey(theKeySchedules.encrypt, key.data());
    ExpandDecryptKey(theKeySchedules.decrypt, key.data());
  }
  void TearDown() override {
    theKeySchedules = saved_;
    UseCbcEngineForTesting(*savedEngine_);
  }

  // Seals |data| and checks that exactly the sealed length is written.
  Bytes Seal(const Bytes& data) {
    const auto n = static_cast<int32_t>(data.size());
    const int32_t sealed = SealedLength(n);
    Bytes out(static_cast<size_t>(sealed) + 16, kSentinel);
    EXPECT_EQ(tool_.Encrypt(data.data(), out.data(), n), sealed);
    for (size_t i = static_cast<size_t>(sealed); i < out.size(); ++i) {
      EXPECT_EQ(out[i], kSentinel) << "written past the sealed length at " << i;
    }
    out.resize(static_cast<size_t>(sealed));
    return out;
  }

  // Opens |sealed| given as exactly |sealed.size()| readable bytes; returns
  // the result and the bytes written before the first untouched one.
  int32_t Open(const Bytes& sealed, Bytes* opened) {
    GuardedBuffer input(sealed.size());
    if (!sealed.empty()) std::memcpy(input.data(), sealed.data(), sealed.size());
    Bytes out(sealed.size() + 16, kSentinel);
    const int32_t result =
        tool_.Decrypt(input.data(), out.data(), static_cast<int32_t>(sealed.size()));
    const size_t written = result < 0 ? 0 : static_cast<size_t>(result) + 1;
    for (size_t i = written; i < out.size(); ++i) {
      EXPECT_EQ(out[i], kSentinel) << "written past the stored length at " << i;
    }
    opened->assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    return result;
  }

  // CBC from an all-zero starting value, block by block, for crafting input
  // and for reading output independently of the tool.
  static Bytes ChainEncrypt(const Bytes& plain) {
    Bytes out(plain.size());
    uint8_t chain[16] = {};
    for (size_t i = 0; i < plain.size(); i += 16) {
      uint8_t block[16];
      for (int k = 0; k < 16; ++k) block[k] = plain[i + k] ^ chain[k];
      EncryptBlock(theKeySchedules.encrypt, kAesRounds, block, &out[i]);
      std::memcpy(chain, &out[i], 16);
    }
    return out;
  }
  static Bytes ChainDecrypt(const Bytes& cipher) {
    Bytes out(cipher.size());
    for (size_t i = 0; i < cipher.size(); i += 16) {
      DecryptBlock(theKeySchedules.decrypt, kAesRounds, &cipher[i], &out[i]);
      for (size_t k = 0; i > 0 && k < 16; ++k) out[i + k] ^= cipher[i - 16 + k];
    }
    return out;
  }

  AesTool tool_;
  KeySchedules saved_;
  const CbcEngine* savedEngine_ = nullptr;
};

std::string EngineName(const ::testing::TestParamInfo<const CbcEngine*>& engine) {
  std::string name = engine.param->name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Engines, AesToolTest, ::testing::ValuesIn(AvailableCbcEngines()),
                         EngineName);

const size_t kLengths[] = {
    0,  1,  2,  3,  4,  5,  6,  7,   8,   9,   10,  11,  12,  13,   14,   15,    16,   17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27,  28,  29,  30,  31,  32,  33,   34,   35,    36,   37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47,  48,  49,  50,  51,  52,  53,   54,   55,    56,   57, 58, 59,
    60, 61, 62, 63, 64, 65, 99, 100, 255, 256, 257, 271, 272, 1000, 4097, 10239, 65536};

TEST_P(AesToolTest, SealsHeaderDataAndZeroFillAsOneChain) {
  std::mt19937 rng(1);
  for (size_t n : kLengths) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(rng, n);
    const Bytes plain = ChainDecrypt(Seal(data));
    ASSERT_EQ(plain.size(), static_cast<size_t>(SealedLength(static_cast<int32_t>(n))));
    Bytes expected(16, 0);
    const std::string digits = std::to_string(n);
    std::memcpy(expected.data(), digits.data(), digits.size());
    expected.insert(expected.end(), data.begin(), data.end());
    expected.resize(plain.size(), 0);
    ASSERT_EQ(Hex(plain), Hex(expected));
  }
}

TEST_P(AesToolTest, OpensWhatItSealedAndReadsNoFurther) {
  std::mt19937 rng(2);
  for (size_t n : kLengths) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(rng, n);
    const Bytes sealed = Seal(data);
    // The sealed buffer alone, then with up to 15 more bytes that hold no
    // whole block: the same result, and nothing read past what was given.
    for (size_t extra : {0, 1, 2, 8, 15}) {
      SCOPED_TRACE(extra);
      Bytes input = sealed;
      input.resize(sealed.size() + extra, 0x5c);
      Bytes opened;
      EXPECT_EQ(Open(input, &opened), static_cast<int32_t>(n) - 1);
      EXPECT_EQ(Hex(opened), Hex(data));
    }
  }
}

TEST_P(AesToolTest, WorkedExampleOfAHundredBytes) {
  const Bytes data(100, 0x42);
  const Bytes sealed = Seal(data);
  EXPECT_EQ(sealed.size(), 128u);
  const Bytes plain = ChainDecrypt(sealed);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), std::string("100\0", 4));
  Bytes opened;
  EXPECT_EQ(Open(sealed, &opened), 99);
  EXPECT_EQ(opened, data);
}

TEST_P(AesToolTest, EmptyDataSealsToTheHeaderBlockAlone) {
  const Bytes sealed = Seal({});
  ASSERT_EQ(sealed.size(), 16u);
  EXPECT_EQ(Hex(ChainDecrypt(sealed)), "30000000000000000000000000000000");
  Bytes opened;
  EXPECT_EQ(Open(sealed, &opened), -1);  // stored length 0: nothing written
  EXPECT_TRUE(opened.empty());
}

TEST_P(AesToolTest, SealingIsDeterministicAndChainsFromTheStart) {
  std::mt19937 rng(3);
  Bytes a = RandomBytes(rng, 80);
  Bytes b = a;
  b[40] ^= 1;  // differs in block 2 of the data, block 3 of the chain
  const Bytes sealedA = Seal(a), sealedB = Seal(b);
  EXPECT_EQ(Seal(a), sealedA);
  EXPECT_EQ(Hex(sealedA.data(), 48), Hex(sealedB.data(), 48));
  for (size_t block = 3; block < sealedA.size() / 16; ++block) {
    EXPECT_NE(Hex(sealedA.data() + 16 * block, 16), Hex(sealedB.data() + 16 * block, 16))
        << "block " << block << " is not chained to the change";
  }
}

// Input and output in one buffer, the output placed before, on and after the
// input: every call gives what it gives with separate buffers.
TEST_P(AesToolTest, InputAndOutputMayOverlap) {
  std::mt19937 rng(4);
  for (size_t n : {0, 5, 16, 33, 100}) {
    const Bytes data = RandomBytes(rng, n);
    const Bytes sealed = Seal(data);
    for (int shift : {-37, -16, -1, 0, 1, 15, 16, 40}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " shift " << shift);
      const size_t base = 64;
      Bytes buffer(base * 2 + sealed.size() + 64, 0);
      uint8_t* in = buffer.data() + base;
      uint8_t* out = in + shift;
      if (n > 0) std::memcpy(in, data.data(), n);
      ASSERT_EQ(tool_.Encrypt(in, out, static_cast<int32_t>(n)),
                static_cast<int32_t>(sealed.size()));
      EXPECT_EQ(Hex(out, sealed.size()), Hex(sealed));

      std::memcpy(in, sealed.data(), sealed.size());
      ASSERT_EQ(tool_.Decrypt(in, out, static_cast<int32_t>(sealed.size())),
                static_cast<int32_t>(n) - 1);
      EXPECT_EQ(Hex(out, n), Hex(data));
    }
  }
}

// Deciphered header blocks that the tool did not write. The buffer is 64
// bytes, so at most 48 data bytes can be given back.
TEST_P(AesToolTest, HeaderBlocksItDidNotWrite) {
  const struct {
    std::string header;
    int32_t result;
  } cases[] = {
      {"48", 47},   // the most the buffer holds
      {"  +7", 6},  // blanks and a sign are read as ever
      {"0012", 11},
      {"49", -1},  // more than the buffer holds: refused
      {"2147483647", -1},
      {"4294967312", -1},  // would wrap to 16 in 32 bits
      {"-1", -1},
      {"-2147483648", -1},
      {"0", -1},
      {"", -1},
      {"x12", -1},
      {std::string(16, ' ') + "12", 11},  // the text runs on past the header block
      {std::string(16, ' ') + "48", 47},
      {std::string(16, ' ') + "49", -1},  // running on, and more than the buffer holds
      {std::string(20, ' ') + "2147483647", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.header + '"');
    Bytes plain(64, 0);
    for (size_t i = 16; i < 64; ++i) plain[i] = static_cast<uint8_t>(i);
    std::memcpy(plain.data(), c.header.data(), c.header.size());
    Bytes opened;
    const int32_t result = Open(ChainEncrypt(plain), &opened);
    EXPECT_EQ(result, c.result);
    if (result >= 0) {
      EXPECT_EQ(Hex(opened), Hex(plain.data() + 16, static_cast<size_t>(result) + 1));
    }
    // In place, where the tool deciphers into a buffer of its own first: the
    // same answer, and nothing copied from past that buffer's end.
    Bytes buffer = ChainEncrypt(plain);
    EXPECT_EQ(tool_.Decrypt(buffer.data(), buffer.data(), static_cast<int32_t>(buffer.size())),
              c.result)
        << "in place";
    if (c.result >= 0) {
      EXPECT_EQ(Hex(buffer.data(), static_cast<size_t>(c.result) + 1),
                Hex(plain.data() + 16, static_cast<size_t>(c.result) + 1));
    }
  }
}

TEST_P(AesToolTest, BufferCutShortOfItsDataIsRefused) {
  const Bytes sealed = Seal(Bytes(100, 7));  // 128 bytes
  for (size_t kept : {16, 64, 112}) {
    SCOPED_TRACE(kept);
    Bytes opened;
    EXPECT_EQ(
        Open(Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(kept)), &opened),
        -1);
  }
}

TEST_P(AesToolTest, LengthsOutsideTheLimitsAreRefused) {
  uint8_t input[16] = {};
  Bytes out(64, kSentinel);
  for (int32_t n : {INT32_MIN, -1, kMaxSealedData + 1, INT32_MAX}) {
    EXPECT_EQ(tool_.Encrypt(input, out.data(), n), -1) << n;
  }
  GuardedBuffer sealed(16);
  for (int32_t n : {INT32_MIN, -16, -1, 0, 1, 8, 9, 15}) {
    EXPECT_EQ(tool_.Decrypt(sealed.data(), out.data(), n), -1) << n;
  }
  EXPECT_EQ(out, Bytes(64, kSentinel));
}

// Overlapping buffers go through the work buffer, so a heap that fails
// shows; apart, the tool takes nothing from the heap at all.
TEST_P(AesToolTest, OnlyOverlappingCallsNeedTheHeap) {
  const Bytes data(40, 3);
  const Bytes sealed = Seal(data);  // 64 bytes
  Bytes buffer(64, kSentinel);
  std::memcpy(buffer.data(), data.data(), data.size());
  const Bytes before = buffer;
  Bytes sealedCopy = sealed, apart(64, kSentinel);
  platform::SetHeapFailureForTesting(true);
  EXPECT_THROW(tool_.Encrypt(buffer.data(), buffer.data(), 40), std::bad_alloc);
  EXPECT_THROW(tool_.Decrypt(sealedCopy.data(), sealedCopy.data(), 64), std::bad_alloc);
  const int32_t sealedApart = tool_.Encrypt(data.data(), apart.data(), 40);
  const int32_t openedApart = tool_.Decrypt(sealed.data(), apart.data(), 64);
  platform::SetHeapFailureForTesting(false);
  EXPECT_EQ(buffer, before) << "written though it failed";
  EXPECT_EQ(sealedCopy, sealed) << "written though it failed";
  EXPECT_EQ(sealedApart, 64);
  EXPECT_EQ(openedApart, 39);
  EXPECT_EQ(Hex(apart.data(), 40), Hex(data));
}

// Buffers that only touch, the output ending exactly where the input starts
// or starting exactly where it ends, do not overlap: they need no work
// buffer, so a heap that fails does not stop them.
TEST_P(AesToolTest, TouchingBuffersNeedNoHeap) {
  const Bytes data(40, 9);
  const Bytes sealed = Seal(data);  // 64 bytes, which open to the 40
  for (bool outputFirst : {true, false}) {
    SCOPED_TRACE(outputFirst ? "output ends where the input starts"
                             : "output starts where the input ends");
    Bytes buffer(256, kSentinel);
    uint8_t* in = buffer.data() + 96;
    std::memcpy(in, data.data(), data.size());
    uint8_t* out = outputFirst ? in - sealed.size() : in + data.size();
    platform::SetHeapFailureForTesting(true);
    const int32_t sealedResult = tool_.Encrypt(in, out, 40);
    platform::SetHeapFailureForTesting(false);
    EXPECT_EQ(sealedResult, 64);
    EXPECT_EQ(Hex(out, sealed.size()), Hex(sealed));

    std::memcpy(in, sealed.data(), sealed.size());
    out = outputFirst ? in - data.size() : in + sealed.size();
    platform::SetHeapFailureForTesting(true);
    const int32_t openedResult = tool_.Decrypt(in, out, 64);
    platform::SetHeapFailureForTesting(false);
    EXPECT_EQ(openedResult, 39);
    EXPECT_EQ(Hex(out, data.size()), Hex(data));
  }
}

// |bytes| of address space of which only the first page can be read and
// written: a buffer of a legal length at the cost of one page, for calls
// that must not reach its end (or whose reaching past the page shows).
class OnePageOpen {
 public:
  explicit OnePageOpen(size_t bytes) : bytes_(bytes) {
    void* base =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) std::abort();
    data_ = static_cast<uint8_t*>(base);
    if (mprotect(data_, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE) != 0) {
      std::abort();
    }
  }
  ~OnePageOpen() { munmap(data_, bytes_); }
  OnePageOpen(const OnePageOpen&) = delete;
  OnePageOpen& operator=(const OnePageOpen&) = delete;

  uint8_t* data() const { return data_; }

 private:
  size_t bytes_;
  uint8_t* data_;
};

// Decrypt takes any length from 16 up to the largest int32_t, and reads only
// the blocks that the header block says hold data.
TEST_P(AesToolTest, DecryptTakesTheLargestLength) {
  const Bytes data(40, 5);
  const Bytes sealed = Seal(data);
  OnePageOpen input(static_cast<size_t>(INT32_MAX));
  std::memcpy(input.data(), sealed.data(), sealed.size());
  Bytes out(64, kSentinel);
  EXPECT_EQ(tool_.Decrypt(input.data(), out.data(), INT32_MAX), 39);
  EXPECT_EQ(Hex(out.data(), data.size()), Hex(data));
}

// Encrypt takes kMaxSealedData bytes, the most whose sealed length fits in
// an int32_t. Sealing them all is more than a test can afford; given output
// room of one page, an accepted call goes on writing past it and dies of
// the fault, where a refusal returns -1.
constexpr int kFaultedOn = 3, kRefused = 4;

void ExitOnFault(int) {
  _exit(kFaultedOn);
}

TEST(AesToolDeathTest, EncryptTakesTheLargestLength) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OnePageOpen input(static_cast<size_t>(kMaxSealedData));
        OnePageOpen output(static_cast<size_t>(SealedLength(kMaxSealedData)));
        struct sigaction action = {};
        action.sa_handler = ExitOnFault;
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        AesTool tool;
        const int32_t result = tool.Encrypt(input.data(), output.data(), kMaxSealedData);
        _exit(result == -1 ? kRefused : 0);
      },
      testing::ExitedWithCode(kFaultedOn), "");
}

}  // namespace
