// What the key leaves behind: after a call returns, no round key of either
// schedule may be left on the stack below the caller or in the vector
// registers, on any CBC engine; and teardown leaves both schedules zero.
//
// Any one AES-128 round key gives the cipher key back (the expansion runs
// backwards as well as forwards), so every round key is looked for, in the
// byte order that the AES instructions take and in the schedules' own word
// order. The test process's key is ENCRYPTION_TEST_KEY (set by ctest).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "cli/key.h"
#include "encryption.h"
#include "loaded_library.h"
#include "test_support.h"
#include "tool/sealed_format.h"

namespace {

// How much of the stack below the caller's frame is looked at: far more than
// the deepest call into the library uses.
constexpr size_t kScanBytes = 64 * 1024;

struct KeyForm {
  std::string name;
  Bytes bytes;
};

// The first and last round keys of the two schedules are the same bytes:
// each is looked for once, under both names.
void Add(std::vector<KeyForm>& forms, const std::string& name, const Bytes& bytes) {
  for (KeyForm& form : forms) {
    if (form.bytes == bytes) {
      form.name += " = " + name;
      return;
    }
  }
  forms.push_back({name, bytes});
}

// Every round key of both schedules, in both byte orders.
std::vector<KeyForm> RoundKeyForms() {
  std::vector<KeyForm> forms;
  const struct {
    const char* name;
    const uint32_t* words;
  } schedules[] = {{"encryption", theKeySchedules.encrypt},
                   {"decryption", theKeySchedules.decrypt}};
  for (const auto& schedule : schedules) {
    for (int r = 0; r <= kAesRounds; ++r) {
      const uint32_t* w = schedule.words + 4 * r;
      Bytes asWords(16), asBytes;
      std::memcpy(asWords.data(), w, 16);
      for (int j = 0; j < 4; ++j) {
        for (int shift = 24; shift >= 0; shift -= 8) {
          asBytes.push_back(static_cast<uint8_t>(w[j] >> shift));
        }
      }
      const std::string name = std::string(schedule.name) + " round key " + std::to_string(r);
      Add(forms, name + " (instruction byte order)", asBytes);
      Add(forms, name + " (schedule word order)", asWords);
    }
  }
  return forms;
}

// A key as bytes and as the hexadecimal text it is given in (lower case, as
// keygen writes it and as the tests set it), and each half of either: the
// calls that follow can overwrite part of where it lay, and either half left
// behind gives the rest away to a search of 2^64 keys.
std::vector<KeyForm> KeyForms(const std::string& name, const Bytes& key) {
  const std::string hex = Hex(key);
  const Bytes text(hex.begin(), hex.end());
  std::vector<KeyForm> forms;
  for (const auto& [form, bytes] : {std::pair<std::string, const Bytes&>{"", key},
                                    std::pair<std::string, const Bytes&>{"'s text", text}}) {
    const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
    forms.push_back({name + form, bytes});
    forms.push_back({name + form + ", first half", Bytes(bytes.begin(), bytes.begin() + half)});
    forms.push_back({name + form + ", second half", Bytes(bytes.begin() + half, bytes.end())});
  }
  return forms;
}

// The key forms found in |memory|, with where.
std::vector<std::string> FindKeyForms(const std::vector<KeyForm>& forms, const uint8_t* memory,
                                      size_t bytes, const char* where) {
  std::vector<std::string> found;
  for (const KeyForm& form : forms) {
    const uint8_t* end = memory + bytes;
    const uint8_t* at = std::search(memory, end, form.bytes.begin(), form.bytes.end());
    if (at != end) {
      found.push_back(form.name + " " + std::to_string(at - memory) + " bytes into " + where);
    }
  }
  return found;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The stack below the caller's frame is zeroed first, so that a scan sees
// only what the calls made in between leave there.
[[gnu::noinline]] void ScrubStackBelowCaller() {
  volatile uint8_t area[kScanBytes + 4096];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

// Copies the kScanBytes below this function's frame, which is where the
// frames of the calls its caller made just before lay. Reads below the stack
// pointer are what the test is for: AddressSanitizer must not check them.
[[gnu::noinline, gnu::no_sanitize_address]] void CopyStackBelowCaller(uint8_t* out) {
  const auto* top = static_cast<const volatile uint8_t*>(__builtin_frame_address(0));
  const volatile uint8_t* bottom = top - kScanBytes;
  for (size_t i = 0; i < kScanBytes; ++i) out[i] = bottom[i];
}

// A callee that leaves the key in its frame: what the scan must find. Its
// address is handed to an empty asm, so that the copy is one whole array in
// the frame, as a buffer of the library's would be: a volatile array that
// nothing else sees, clang keeps as separate bytes, scattered through the
// frame, where no scan can find a key. The copy lies at the bottom of a
// 64-byte frame, below the few bytes that the scan's own call then writes
// there (its return address, a saved register).
[[gnu::noinline]] void LeaveKeyInFrame(const uint8_t* key) {
  uint8_t frame[64] = {};
  std::memcpy(frame, key, 16);
  asm volatile("" : : "r"(frame) : "memory");
}

// Seals and opens through the exports, apart and in place, at sizes that
// take every branch of every engine: the header block alone, one data block,
// and enough blocks for the widest batches and a remainder.
[[gnu::noinline]] void SealAndOpen() {
  std::mt19937 rng(41);
  for (int32_t n : {0, 15, 16, 1000}) {
    SCOPED_TRACE(n);
    const Bytes data = RandomBytes(rng, static_cast<size_t>(n) + 1);  // never empty
    const int32_t sealedLength = SealedLength(n);
    Bytes sealed(static_cast<size_t>(sealedLength)), opened(sealed.size());
    ASSERT_EQ(Encrypt(data.data(), sealed.data(), n), sealedLength);
    ASSERT_EQ(Decrypt(sealed.data(), opened.data(), sealedLength), n - 1);
    Bytes same = data;
    same.resize(sealed.size());
    ASSERT_EQ(Encrypt(same.data(), same.data(), n), sealedLength);
    ASSERT_EQ(Decrypt(same.data(), same.data(), sealedLength), n - 1);
  }
}

// ThreadSanitizer's runtime runs on the program's own stack, beside and
// below the calls it watches, and keeps copies of what they touched: a scan
// of the stack then tells nothing about the library.
#if defined(__SANITIZE_THREAD__)
#define ENCRYPTION_STACK_SCAN_UNRELIABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ENCRYPTION_STACK_SCAN_UNRELIABLE 1
#endif
#endif
#if defined(ENCRYPTION_STACK_SCAN_UNRELIABLE)
#define SKIP_STACK_SCAN_UNDER_TSAN() \
  GTEST_SKIP() << "the stack is not ours alone under ThreadSanitizer"
#else
#define SKIP_STACK_SCAN_UNDER_TSAN() (void)0
#endif

class KeyHygiene : public testing::Test {
 protected:
  void SetUp() override {
    forms_ = RoundKeyForms();
    ASSERT_EQ(Hex(forms_[0].bytes), ENCRYPTION_TEST_KEY) << "round key 0 is the key itself";
  }
  void TearDown() override { UseCbcEngineForTesting(original_); }

  // What |calls| leaves on the stack below this frame.
  template <typename Calls>
  std::vector<std::string> LeftOnTheStack(Calls calls) {
    return LeftOnTheStack(forms_, calls);
  }
  template <typename Calls>
  static std::vector<std::string> LeftOnTheStack(const std::vector<KeyForm>& forms, Calls calls) {
    Bytes stack(kScanBytes);  // allocated before the scrub, which it would undo
    ScrubStackBelowCaller();
    calls();
    CopyStackBelowCaller(stack.data());
    return FindKeyForms(forms, stack.data(), stack.size(), "the scanned stack");
  }

  std::vector<KeyForm> forms_;
  const CbcEngine& original_ = ActiveCbcEngine();
};

// The scan sees what a returned callee left in its frame.
TEST_F(KeyHygiene, ScanFindsACopyThatACalleeLeft) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  const Bytes key = FromHex(ENCRYPTION_TEST_KEY);
  const std::vector<std::string> found = LeftOnTheStack([&] { LeaveKeyInFrame(key.data()); });
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found[0].find("encryption round key 0 (instruction byte order)"), std::string::npos)
      << found[0];
}

// The hardware engines are built optimised in every build type (see the
// top-level CMakeLists.txt), so every engine is checked in every build.
TEST_F(KeyHygiene, NoRoundKeyLeftOnTheStackByTheExports) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    SCOPED_TRACE(engine->name);
    UseCbcEngineForTesting(*engine);
    const std::vector<std::string> found = LeftOnTheStack(SealAndOpen);
    EXPECT_TRUE(found.empty()) << engine->name << " left on the stack:" << Lines(found);
  }
}

// Start-up reads the key and expands it on the thread that loads the
// library, inside the loader's call: once the load has returned, neither the
// key nor any round key is left on that thread's stack. The library is
// loaded fresh, under the test key, on a thread of its own, so that the scan
// sees that thread's stack and nothing else's.
TEST_F(KeyHygiene, NoKeyLeftOnTheStackOfTheLoadingThread) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  const KeyEnvironment environment(ENCRYPTION_TEST_KEY, std::nullopt);
  // The key as start-up reads it from ENCRYPTION_KEY, its text, as well as
  // the bytes it becomes.
  std::vector<KeyForm> forms = forms_;
  for (KeyForm& form : KeyForms("the key", FromHex(ENCRYPTION_TEST_KEY))) forms.push_back(form);
  std::vector<std::string> found;
  bool loaded = false;
  std::thread loading([&] {
    TempFolder folder;
    const std::filesystem::path copy = folder.path() / "libEncryption.so";
    std::filesystem::copy_file(ENCRYPTION_LIBRARY_PATH, copy);
    void* handle = nullptr;
    found = LeftOnTheStack(forms, [&] { handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL); });
    if (handle == nullptr) return;
    loaded = static_cast<CEncryptionApp*>(dlsym(handle, "theTamselAesApp"))->tool != nullptr;
    dlclose(handle);
  });
  loading.join();
  ASSERT_TRUE(loaded) << "the fresh load found no key";
  EXPECT_TRUE(found.empty()) << "the load left on the stack:" << Lines(found);
}

// Each engine's functions called alone, the stack scanned as soon as they
// return. A round key that an engine leaves in its frame is soon written
// over when the engine is called through the exports (by the rest of the
// tool's call, the release of its work buffer, the test's own checks), so
// that the scan after the exports can miss it: here nothing runs between.
// Every size takes a path of its own: one block, a batch of eight, and wide
// batches with a remainder.
TEST_F(KeyHygiene, NoRoundKeyLeftOnTheStackByTheEngines) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  std::mt19937 rng(43);
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    for (size_t blocks : {1, 8, 30}) {
      SCOPED_TRACE(testing::Message() << engine->name << ", " << blocks << " blocks");
      const Bytes input = RandomBytes(rng, 16 * blocks), chain = RandomBytes(rng, 16);
      Bytes output(input.size());
      const std::vector<std::string> encryptFound = LeftOnTheStack([&] {
        engine->encrypt(theKeySchedules.encrypt, chain.data(), input.data(), output.data(), blocks);
      });
      const std::vector<std::string> decryptFound = LeftOnTheStack([&] {
        engine->decrypt(theKeySchedules.decrypt, chain.data(), input.data(), output.data(), blocks);
      });
      EXPECT_TRUE(encryptFound.empty()) << "encrypt left on the stack:" << Lines(encryptFound);
      EXPECT_TRUE(decryptFound.empty()) << "decrypt left on the stack:" << Lines(decryptFound);
    }
  }
}

// The command's own key code, called in this process (the library's loading
// stood in for, tests/library_stand_in.cpp): the check of a key file, which
// reads the key to tell whether the file holds one (for ExplainMissingKey),
// and keygen, which makes one. Once each returns, neither the key's bytes
// nor its text is left on the stack. cli/key.cpp is built as the build type
// has it: in a Debug build unoptimised, where every local has its place in
// the frame, and a copy left unwiped is there for the scan all the more.
TEST_F(KeyHygiene, NoKeyLeftOnTheStackByTheCommandsKeyCode) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  TempFolder folder;
  const std::string fileKey = "c39a5e07b1f4d862e05f7a913cb8d24e";
  const std::string keyFile = (folder.path() / "app.key").string();
  std::ofstream(keyFile) << fileKey << "\n";
  const std::vector<KeyForm> fileForms = KeyForms("the key file's key", FromHex(fileKey));
  // Checked as the file of either source: the scan follows the check at
  // once (in ExplainMissingKey, the message's making runs where the check's
  // frame lay, and can write over a key left there).
  for (const bool fromOption : {false, true}) {
    SCOPED_TRACE(fromOption ? "the key file of --key-file checked"
                            : "the key file of ENCRYPTION_KEY_FILE checked");
    std::string problem = "not run";
    const std::vector<std::string> found =
        LeftOnTheStack(fileForms, [&] { problem = KeyFileProblem(keyFile.c_str(), fromOption); });
    EXPECT_EQ(problem, "") << "the key file was not found to hold a key";
    EXPECT_TRUE(found.empty()) << "left on the stack:" << Lines(found);
  }
  {
    SCOPED_TRACE("keygen");
    const std::string made = (folder.path() / "new.key").string();
    // The key is known only once the file is written: the stack is copied
    // first, and searched once the file tells what to look for.
    Bytes stack(kScanBytes);
    ScrubStackBelowCaller();
    std::string checkValue;
    const std::string problem = MakeKeyFile(made, &checkValue);
    CopyStackBelowCaller(stack.data());
    ASSERT_EQ(problem, "");
    std::string text;
    std::ifstream(made) >> text;
    ASSERT_EQ(text.size(), 32u);
    const std::vector<std::string> found = FindKeyForms(
        KeyForms("the new key", FromHex(text)), stack.data(), stack.size(), "the scanned stack");
    EXPECT_TRUE(found.empty()) << "left on the stack:" << Lines(found);
  }
}

// A key read from standard input (--key-file -) is read into a buffer of
// the command's own and handed to the library through a pipe: once that is
// done, no copy of it is left on the stack.
TEST_F(KeyHygiene, NoKeyLeftOnTheStackByAKeyFromStandardInput) {
  SKIP_STACK_SCAN_UNDER_TSAN();
  const std::string key = "5d0e8c1fa3b7264e9f10c2d4b86a7e3c";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = key + "\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  const int input = dup(0);
  ASSERT_GE(input, 0);
  ASSERT_EQ(dup2(ends[0], 0), 0);
  close(ends[0]);
  const std::vector<std::string> found =
      LeftOnTheStack(KeyForms("the key on standard input", FromHex(key)),
                     [] { (void)LoadLibraryWithKey(std::optional<std::string>("-")); });
  ASSERT_EQ(dup2(input, 0), 0);
  close(input);
  // Read and handed over: the library stood in for here takes none.
  EXPECT_EQ(ExplainMissingKey().rfind("the library could not take the key", 0), 0u)
      << ExplainMissingKey();
  EXPECT_TRUE(found.empty()) << "left on the stack:" << Lines(found);
}

#if defined(__x86_64__)

// The sixteen vector registers, 32 bytes each (the upper half zero where the
// processor has only 128-bit registers).
struct VectorRegisters {
  alignas(32) uint8_t bytes[16 * 32] = {};
};

[[gnu::noinline]] void CaptureXmm(VectorRegisters* out) {
  asm volatile(
      "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 32(%0)\n\tmovdqu %%xmm2, 64(%0)\n\t"
      "movdqu %%xmm3, 96(%0)\n\tmovdqu %%xmm4, 128(%0)\n\tmovdqu %%xmm5, 160(%0)\n\t"
      "movdqu %%xmm6, 192(%0)\n\tmovdqu %%xmm7, 224(%0)\n\tmovdqu %%xmm8, 256(%0)\n\t"
      "movdqu %%xmm9, 288(%0)\n\tmovdqu %%xmm10, 320(%0)\n\tmovdqu %%xmm11, 352(%0)\n\t"
      "movdqu %%xmm12, 384(%0)\n\tmovdqu %%xmm13, 416(%0)\n\tmovdqu %%xmm14, 448(%0)\n\t"
      "movdqu %%xmm15, 480(%0)"
      :
      : "r"(out->bytes)
      : "memory");
}

[[gnu::noinline]] void CaptureYmm(VectorRegisters* out) {
  asm volatile(
      "vmovdqu %%ymm0, 0(%0)\n\tvmovdqu %%ymm1, 32(%0)\n\tvmovdqu %%ymm2, 64(%0)\n\t"
      "vmovdqu %%ymm3, 96(%0)\n\tvmovdqu %%ymm4, 128(%0)\n\tvmovdqu %%ymm5, 160(%0)\n\t"
      "vmovdqu %%ymm6, 192(%0)\n\tvmovdqu %%ymm7, 224(%0)\n\tvmovdqu %%ymm8, 256(%0)\n\t"
      "vmovdqu %%ymm9, 288(%0)\n\tvmovdqu %%ymm10, 320(%0)\n\tvmovdqu %%ymm11, 352(%0)\n\t"
      "vmovdqu %%ymm12, 384(%0)\n\tvmovdqu %%ymm13, 416(%0)\n\tvmovdqu %%ymm14, 448(%0)\n\t"
      "vmovdqu %%ymm15, 480(%0)\n\tvzeroupper"
      :
      : "r"(out->bytes)
      : "memory");
}

// Zeroes the sixteen vector registers, whole, so that what is found after a
// call is what the call left (the test's own copies of the round keys pass
// through them too).
[[gnu::noinline]] void ClearVectorRegisters(bool wide) {
  if (wide) {
    asm volatile("vzeroall" ::
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  } else {
    asm volatile(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
              "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  }
}

// One call of an engine's function, from cleared registers, and the vector
// registers straight after it returns, before anything else can write them.
using CbcFunction = void (*)(const uint32_t*, const uint8_t*, const uint8_t*, uint8_t*, size_t);

[[gnu::noinline]] void CallAndCapture(CbcFunction function, const uint32_t* schedule,
                                      const uint8_t* chain, const uint8_t* input, uint8_t* output,
                                      size_t blocks, bool wide, VectorRegisters* registers) {
  ClearVectorRegisters(wide);
  function(schedule, chain, input, output, blocks);
  if (wide) {
    CaptureYmm(registers);
  } else {
    CaptureXmm(registers);
  }
}

// A function that returns with the key in a vector register: what the
// capture must find.
[[gnu::noinline]] void LeaveKeyInARegister(const uint32_t*, const uint8_t* chain, const uint8_t*,
                                           uint8_t*, size_t) {
  asm volatile("movdqu (%0), %%xmm5" : : "r"(chain) : "xmm5");
}

// The capture sees what a returned callee left in a register.
TEST_F(KeyHygiene, CaptureFindsAKeyLeftInARegister) {
  const Bytes key = FromHex(ENCRYPTION_TEST_KEY);
  for (bool wide : {false, true}) {
    if (wide && !__builtin_cpu_supports("avx")) continue;
    SCOPED_TRACE(wide ? "ymm" : "xmm");
    VectorRegisters registers;
    CallAndCapture(LeaveKeyInARegister, nullptr, key.data(), nullptr, nullptr, 0, wide, &registers);
    const std::vector<std::string> found =
        FindKeyForms(forms_, registers.bytes, sizeof registers.bytes, "the registers");
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found[0].find("encryption round key 0 (instruction byte order)"), std::string::npos)
        << found[0];
  }
}

TEST_F(KeyHygiene, NoRoundKeyLeftInTheVectorRegisters) {
  const bool wide = __builtin_cpu_supports("avx");
  std::mt19937 rng(42);
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    for (size_t blocks : {1, 8, 30}) {
      SCOPED_TRACE(testing::Message() << engine->name << ", " << blocks << " blocks");
      const Bytes input = RandomBytes(rng, 16 * blocks), chain = RandomBytes(rng, 16);
      Bytes output(input.size());
      VectorRegisters afterEncrypt, afterDecrypt;
      CallAndCapture(engine->encrypt, theKeySchedules.encrypt, chain.data(), input.data(),
                     output.data(), blocks, wide, &afterEncrypt);
      CallAndCapture(engine->decrypt, theKeySchedules.decrypt, chain.data(), input.data(),
                     output.data(), blocks, wide, &afterDecrypt);
      const std::vector<std::string> encryptFound = FindKeyForms(
          forms_, afterEncrypt.bytes, sizeof afterEncrypt.bytes, "the registers after encrypt");
      const std::vector<std::string> decryptFound = FindKeyForms(
          forms_, afterDecrypt.bytes, sizeof afterDecrypt.bytes, "the registers after decrypt");
      EXPECT_TRUE(encryptFound.empty()) << Lines(encryptFound);
      EXPECT_TRUE(decryptFound.empty()) << Lines(decryptFound);
    }
  }
}

#endif  // __x86_64__

// Teardown, as the exit of the test process runs it for the library objects
// linked into it: the static objects' destructors first (the same that an
// unload runs, after which a copy's memory is gone), then the destructor
// functions, among them this one. A death test's child sets the flag and
// exits; the check then reports, as the child's exit status, what teardown
// left.
bool checkTeardown = false;

bool AllZero(const void* p, size_t bytes) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + bytes, [](uint8_t x) { return x == 0; });
}

[[gnu::destructor]] void ReportWhatTeardownLeft() {
  if (!checkTeardown) return;
  if (theTamselAesApp.tool != nullptr) _exit(3);
  _exit(AllZero(&theKeySchedules, sizeof theKeySchedules) ? 0 : 4);
}

TEST(KeyHygieneDeathTest, TeardownReleasesTheToolAndWipesBothSchedules) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_FALSE(AllZero(theKeySchedules.encrypt, sizeof theKeySchedules.encrypt));
  ASSERT_FALSE(AllZero(theKeySchedules.decrypt, sizeof theKeySchedules.decrypt));
  // Status 1: teardown never reached the check; 3: the tool was not
  // released; 4: a schedule was not wiped.
  EXPECT_EXIT(
      {
        checkTeardown = true;
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
