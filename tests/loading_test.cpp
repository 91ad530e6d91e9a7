// The shared library as its callers load it: each test loads a fresh copy
// with the cipher key setting it needs, and reaches it through its exports.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cipher/aes128.h"
#include "encryption.h"
#include "library/key_text.h"
#include "loaded_library.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKeyA[] = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr char kKeyB[] = "000102030405060708090a0b0c0d0e0f";

// What a library started with |hexKey| makes of the empty buffer: its header
// block "0", enciphered alone.
Bytes SealedEmpty(const char* hexKey) {
  uint32_t schedule[kScheduleWords] = {};
  ExpandEncryptKey(schedule, FromHex(hexKey).data());
  uint8_t header[16] = {'0'};
  Bytes out(16);
  EncryptBlock(schedule, kAesRounds, header, out.data());
  return out;
}

class KeyFile {
 public:
  explicit KeyFile(const std::string& content)
      : path_(fs::temp_directory_path() /
              ("encryption-key-" + std::to_string(getpid()) + "-" + std::to_string(serial_++))) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~KeyFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int serial_ = 0;
  fs::path path_;
};

TEST(Loading, ReadyAtOnceWithNoSetUpCall) {
  KeyEnvironment environment(kKeyA, std::nullopt);
  LoadedLibrary library;
  const uint8_t nothing[1] = {};
  uint8_t sealed[16];
  EXPECT_EQ(library.encrypt(nothing, sealed, 0), 16);
  EXPECT_EQ(Hex(sealed, 16), Hex(SealedEmpty(kKeyA)));
  uint8_t out[16] = {0xa5};
  EXPECT_EQ(library.decrypt(sealed, out, 16), -1);
  EXPECT_EQ(out[0], 0xa5);

  // A fresh library object: a tool in its slot, and zero areas.
  ASSERT_NE(library.app->tool, nullptr);
  for (uint8_t b : library.app->inputArea) ASSERT_EQ(b, 0);
  for (uint8_t b : library.app->outputArea) ASSERT_EQ(b, 0);
}

TEST(Loading, KeySettingChannels) {
  const std::string spaced = std::string(" \t\r\n") + kKeyB + "\n\n";
  KeyFile exact(kKeyB), withSpace(spaced), upper("000102030405060708090A0B0C0D0E0F\n");
  KeyFile tooShort(std::string(kKeyB).substr(1)), twoKeys(std::string(kKeyB) + " " + kKeyB);
  KeyFile huge(std::string(kKeyB) + std::string(5000, ' ')), empty("");
  const fs::path folder = fs::temp_directory_path();
  TempFolder scratch;
  const std::string pipe = (scratch.path() / "key-pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  KeyFile source("some data to seal");
  const std::string sourceName = source.path();
  const std::u16string sourcePath(sourceName.begin(), sourceName.end());
  const std::string destination = sourceName + ".out";
  const std::u16string destinationPath(destination.begin(), destination.end());
  const struct {
    const char* what;
    std::optional<std::string> key, file;
    const char* expectedKey;  // null: the library must have no key
  } cases[] = {
      {"hex in the variable", kKeyA, std::nullopt, kKeyA},
      {"upper-case hex", "2B7E151628AED2A6ABF7158809CF4F3C", std::nullopt, kKeyA},
      {"key file", std::nullopt, exact.path(), kKeyB},
      {"key file with white space", std::nullopt, withSpace.path(), kKeyB},
      {"upper-case key file", std::nullopt, upper.path(), kKeyB},
      {"neither variable", std::nullopt, std::nullopt, nullptr},
      {"both variables", kKeyA, exact.path(), nullptr},
      {"empty variable", "", std::nullopt, nullptr},
      {"31 digits", std::string(kKeyA).substr(1), std::nullopt, nullptr},
      {"33 digits", std::string(kKeyA) + "0", std::nullopt, nullptr},
      {"a letter that is no hex digit", "2b7e151628aed2a6abf7158809cf4f3g", std::nullopt, nullptr},
      {"0x prefix", "0x2b7e151628aed2a6abf7158809cf4f", std::nullopt, nullptr},
      {"white space in the variable", std::string(kKeyA) + "\n", std::nullopt, nullptr},
      {"missing key file", std::nullopt, (folder / "no-such-key-file").string(), nullptr},
      {"key file that is a folder", std::nullopt, folder.string(), nullptr},
      {"key file that is a pipe, with no writer", std::nullopt, pipe, nullptr},
      {"empty key file", std::nullopt, empty.path(), nullptr},
      {"short key file", std::nullopt, tooShort.path(), nullptr},
      {"two keys in the file", std::nullopt, twoKeys.path(), nullptr},
      {"key file with too much white space", std::nullopt, huge.path(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyEnvironment environment(c.key, c.file);
    LoadedLibrary library;
    Bytes out(48, 0xa5);
    const Bytes data(16, 1);
    if (c.expectedKey != nullptr) {
      EXPECT_NE(library.app->tool, nullptr);
      EXPECT_EQ(Hex(library.Seal({})), Hex(SealedEmpty(c.expectedKey)));
    } else {
      EXPECT_EQ(library.app->tool, nullptr);
      EXPECT_EQ(library.encrypt(data.data(), out.data(), 16), -1);
      EXPECT_EQ(library.decrypt(out.data(), out.data(), 48), -1);
      EXPECT_EQ(out, Bytes(48, 0xa5)) << "written without a key";
      EXPECT_EQ(library.sealFile(sourcePath.c_str(), destinationPath.c_str()), 0);
      EXPECT_EQ(library.openFile(sourcePath.c_str(), destinationPath.c_str()), 0);
      EXPECT_FALSE(fs::exists(destination)) << "created without a key";
    }
  }
}

// The one reading of the key text, shared by the library and the command:
// ENCRYPTION_KEY's form, exactly the 32 digits, and a key file's, the digits
// with white space around them. What either refuses leaves the key zero.
TEST(KeyText, FormsOfTheKey) {
  const std::string key = kKeyA;
  const struct {
    const char* what;
    std::string text;
    bool asValue, asFile;  // whether each form takes it
  } cases[] = {
      {"lower case", key, true, true},
      {"upper case", "2B7E151628AED2A6ABF7158809CF4F3C", true, true},
      {"mixed case", "2b7E151628aeD2A6abf7158809cf4F3c", true, true},
      {"a newline after", key + "\n", false, true},
      {"every kind of white space around", " \t\n\v\f\r" + key + "\r\n", false, true},
      {"empty", "", false, false},
      {"white space alone", " \n\t", false, false},
      {"31 digits", key.substr(1), false, false},
      {"33 digits", key + "0", false, false},
      {"a letter past f", key.substr(0, 31) + "g", false, false},
      {"a 0x prefix", "0x" + key.substr(2), false, false},
      {"a space inside", key.substr(0, 16) + " " + key.substr(16), false, false},
      {"two keys", key + " " + key, false, false},
      {"a NUL after", key + std::string(1, '\0'), false, false},
      {"a NUL inside", key.substr(0, 16) + std::string(1, '\0') + key.substr(17), false, false},
      {"a non-breaking space before", "\xa0" + key, false, false},
      {"U+0085 after", key + "\xc2\x85", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t parsed[kAesKeyBytes];
    std::memset(parsed, 0xa5, sizeof parsed);
    EXPECT_EQ(ParseKeyText(c.text.data(), c.text.size(), parsed), c.asValue);
    EXPECT_EQ(Hex(parsed, sizeof parsed), c.asValue ? key : std::string(32, '0'));
    std::memset(parsed, 0xa5, sizeof parsed);
    EXPECT_EQ(ParseKeyFileText(c.text.data(), c.text.size(), parsed), c.asFile);
    EXPECT_EQ(Hex(parsed, sizeof parsed), c.asFile ? key : std::string(32, '0'));
  }
}

// What reading a key file tells, for the command to explain: the same limit
// as the library's, and every kind of file that is not read. A pipe gives
// what it holds already, and is never waited on: the command hands a key
// over through one.
TEST(KeyText, ReadingAKeyFile) {
  TempFolder scratch;
  const std::string pipe = (scratch.path() / "key-pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A pipe with a writer that has written nothing: both of its ends held
  // here, open.
  const std::string waiting = (scratch.path() / "waiting-pipe").string();
  ASSERT_EQ(mkfifo(waiting.c_str(), 0600), 0);
  const int held = open(waiting.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A pipe that holds a key, its writer gone.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string keyText = std::string(kKeyA) + "\n";
  ASSERT_EQ(write(ends[1], keyText.data(), keyText.size()), static_cast<ssize_t>(keyText.size()));
  close(ends[1]);
  const std::string holding = "/dev/fd/" + std::to_string(ends[0]);
  KeyFile longest(std::string(kKeyA) + std::string(kKeySettingCapacity - 32, ' '));
  KeyFile tooLong(std::string(kKeyA) + std::string(kKeySettingCapacity - 31, ' '));
  KeyFile noKey("not a key\n");
  using platform::ReadStatus;
  const struct {
    const char* what;
    std::string path;
    ReadStatus status;
    bool holdsKey;
    int error;
  } cases[] = {
      {"4,096 bytes", longest.path(), ReadStatus::kRead, true, 0},
      {"4,097 bytes", tooLong.path(), ReadStatus::kTooLarge, false, 0},
      {"no key in it", noKey.path(), ReadStatus::kRead, false, 0},
      {"no such file", (scratch.path() / "missing").string(), ReadStatus::kCannotOpen, false,
       ENOENT},
      {"a folder", scratch.path().string(), ReadStatus::kNotRegular, false, 0},
      {"a pipe with no writer", pipe, ReadStatus::kRead, false, 0},
      {"a pipe whose writer wrote nothing", waiting, ReadStatus::kFailed, false, EAGAIN},
      {"a pipe holding a key", holding, ReadStatus::kRead, true, 0},
      {"a device", "/dev/zero", ReadStatus::kNotRegular, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t key[kAesKeyBytes];
    std::memset(key, 0xa5, sizeof key);
    const KeyFileRead read = ReadKeyFile(c.path.c_str(), key);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.holdsKey, c.holdsKey);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(Hex(key, sizeof key), c.holdsKey ? std::string(kKeyA) : std::string(32, '0'));
  }
  close(held);
  close(ends[0]);
}

TEST(Loading, EachLoadSealsUnderItsOwnKey) {
  const Bytes data = FromHex("00112233445566778899aabbccddeeff0123456789");
  Bytes sealedA, sealedAgain;
  {
    KeyEnvironment environment(kKeyA, std::nullopt);
    LoadedLibrary library;
    sealedA = library.Seal(data);
    // A change of the setting after load changes nothing until the next load.
    setenv("ENCRYPTION_KEY", kKeyB, 1);
    sealedAgain = library.Seal(data);
  }
  EXPECT_EQ(Hex(sealedAgain), Hex(sealedA));

  KeyEnvironment environment(kKeyB, std::nullopt);
  LoadedLibrary library;
  const Bytes sealedB = library.Seal(data);
  ASSERT_EQ(sealedB.size(), sealedA.size());
  EXPECT_NE(Hex(sealedB), Hex(sealedA));

  // Opened under the other key, the data does not come back.
  Bytes out(sealedA.size(), 0);
  const int32_t result =
      library.decrypt(sealedA.data(), out.data(), static_cast<int32_t>(sealedA.size()));
  EXPECT_TRUE(result != static_cast<int32_t>(data.size()) - 1 ||
              std::memcmp(out.data(), data.data(), data.size()) != 0);
}

TEST(Loading, TheFreshCopyIsMadeWhereNoOneElseWrites) {
  // The shared temporary folder is open to every user: a link planted
  // there, under the name a copy of the library would take, must neither
  // be written through nor be what is loaded.
  const std::filesystem::path shared = std::filesystem::temp_directory_path();
  const std::filesystem::path victim = shared / ("encryption-victim-" + std::to_string(getpid()));
  { std::ofstream(victim) << "not to be overwritten"; }
  std::vector<std::filesystem::path> planted;
  for (int serial = 0; serial < 1000; ++serial) {
    planted.push_back(shared / ("libEncryption-test-" + std::to_string(getpid()) + "-" +
                                std::to_string(serial) + ".so"));
    std::error_code ignored;
    std::filesystem::create_symlink(victim, planted.back(), ignored);
  }
  {
    KeyEnvironment environment(kKeyA, std::nullopt);
    LoadedLibrary library;
    EXPECT_NE(library.encrypt, nullptr);
  }
  std::ifstream in(victim);
  const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(left == "not to be overwritten") << "written through a planted link";
  for (const auto& link : planted) std::filesystem::remove(link);
  std::filesystem::remove(victim);
}

}  // namespace
