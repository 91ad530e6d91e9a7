// Sealing against an outside reference: OpenSSL's AES-128-CBC (all-zero IV,
// no padding) of the header block, data and zero fill must be exactly what
// the library seals, and what OpenSSL seals so must open with the library.
// Keys reach the library as a user gives them: a fresh load with the setting.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>

#include "cipher/aes128.h"
#include "cipher/cbc.h"
#include "cipher/key_schedules.h"
#include "loaded_library.h"
#include "test_support.h"
#include "tool/aes_tool.h"

namespace {

Bytes OpensslCbc(const Bytes& key, const Bytes& input, bool encrypt) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const uint8_t iv[16] = {};
  Bytes out(input.size() + 16);
  int length = 0, last = 0;
  const bool ok = EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv,
                                    encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                  EVP_CipherUpdate(context, out.data(), &length, input.data(),
                                   static_cast<int>(input.size())) == 1 &&
                  EVP_CipherFinal_ex(context, out.data() + length, &last) == 1;
  EVP_CIPHER_CTX_free(context);
  EXPECT_TRUE(ok);
  out.resize(static_cast<size_t>(length + last));
  return out;
}

// The plaintext of a sealed buffer of |data|, built from the format alone.
Bytes SealedPlaintext(const Bytes& data) {
  Bytes plain(16, 0);
  const std::string digits = std::to_string(data.size());
  std::copy(digits.begin(), digits.end(), plain.begin());
  plain.insert(plain.end(), data.begin(), data.end());
  plain.resize(16 * ((data.size() + 31) / 16), 0);
  return plain;
}

// The seed of the random cases: ENCRYPTION_TEST_SEED if set, so that a
// failure seen once can be run again.
unsigned Seed() {
  const char* text = std::getenv("ENCRYPTION_TEST_SEED");
  return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20261218u;
}

TEST(OpensslDifferential, Buffers) {
  const unsigned seed = Seed();
  SCOPED_TRACE("ENCRYPTION_TEST_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  for (size_t n : {255, 256, 4095, 10239, 65536, (1 << 20) + 1, (1 << 20) + 37})
    lengths.push_back(n);
  for (int i = 0; i < 8; ++i) lengths.push_back(rng() % (2 << 20));
  for (int k = 0; k < 4; ++k) {
    const Bytes key = RandomBytes(rng, 16);
    SCOPED_TRACE("key " + Hex(key));
    KeyEnvironment environment(Hex(key), std::nullopt);
    LoadedLibrary library;
    for (size_t n : lengths) {
      SCOPED_TRACE(n);
      const Bytes data = RandomBytes(rng, n);
      const Bytes reference = OpensslCbc(key, SealedPlaintext(data), true);
      const Bytes sealed = library.Seal(data);
      ASSERT_EQ(sealed.size(), reference.size());
      ASSERT_TRUE(sealed == reference)
          << "first 64 bytes: " << Hex(sealed.data(), 64) << " vs " << Hex(reference.data(), 64);

      // And the other way: what OpenSSL made, the library opens.
      Bytes opened(reference.size());
      ASSERT_EQ(
          library.decrypt(reference.data(), opened.data(), static_cast<int32_t>(reference.size())),
          static_cast<int32_t>(n) - 1);
      opened.resize(n);
      ASSERT_TRUE(opened == data);
      // Deciphered by OpenSSL, the sealed buffer is the format's plaintext.
      ASSERT_TRUE(OpensslCbc(key, sealed, false) == SealedPlaintext(data));
    }
  }
}

TEST(OpensslDifferential, Files) {
  const unsigned seed = Seed();
  SCOPED_TRACE("ENCRYPTION_TEST_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed + 1);
  TempFolder folder;
  const auto wide = [&](const char* name) { return (folder.path() / name).u16string(); };
  for (int k = 0; k < 3; ++k) {
    const Bytes key = RandomBytes(rng, 16);
    SCOPED_TRACE("key " + Hex(key));
    KeyEnvironment environment(Hex(key), std::nullopt);
    LoadedLibrary library;
    for (size_t n : std::vector<size_t>{0, 1, 14, 15, 16, 17, 100, 4096, 10207, rng() % 10208}) {
      SCOPED_TRACE(n);
      const Bytes data = RandomBytes(rng, n);
      WriteBytes(folder.path() / "plain", data);
      // A sealed file is the sealed buffer of the data and one zero byte.
      Bytes withExtra = data;
      withExtra.push_back(0);
      const Bytes reference = OpensslCbc(key, SealedPlaintext(withExtra), true);

      ASSERT_EQ(library.sealFile(wide("plain").c_str(), wide("sealed").c_str()), 1);
      ASSERT_TRUE(ReadBytes(folder.path() / "sealed") == reference);

      WriteBytes(folder.path() / "by-openssl", reference);
      ASSERT_EQ(library.openFile(wide("by-openssl").c_str(), wide("opened").c_str()), 1);
      ASSERT_TRUE(ReadBytes(folder.path() / "opened") == data);
    }
  }
}

// The same through the sealing tool on each CBC engine this machine has (the
// loads above run on the engine chosen at load).
TEST(OpensslDifferential, EveryCbcEngine) {
  const unsigned seed = Seed();
  SCOPED_TRACE("ENCRYPTION_TEST_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed + 2);
  const Bytes key = RandomBytes(rng, 16);
  // Puts back the schedules and the engine however the test ends.
  struct Restore {
    KeySchedules schedules = theKeySchedules;
    const CbcEngine& engine = ActiveCbcEngine();
    ~Restore() {
      theKeySchedules = schedules;
      UseCbcEngineForTesting(engine);
    }
  } restore;
  ExpandEncryptKey(theKeySchedules.encrypt, key.data());
  ExpandDecryptKey(theKeySchedules.decrypt, key.data());
  AesTool tool;
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    SCOPED_TRACE(engine->name);
    UseCbcEngineForTesting(*engine);
    for (size_t n : std::vector<size_t>{0, 1, 15, 16, 17, 383, 384, 385, 4096, (1 << 20) + 3}) {
      SCOPED_TRACE(n);
      const Bytes data = RandomBytes(rng, n);
      const Bytes reference = OpensslCbc(key, SealedPlaintext(data), true);
      Bytes sealed(reference.size()), opened(reference.size());
      ASSERT_EQ(tool.Encrypt(data.data(), sealed.data(), static_cast<int32_t>(n)),
                static_cast<int32_t>(reference.size()));
      ASSERT_TRUE(sealed == reference);
      ASSERT_EQ(
          tool.Decrypt(reference.data(), opened.data(), static_cast<int32_t>(reference.size())),
          static_cast<int32_t>(n) - 1);
      opened.resize(n);
      ASSERT_TRUE(opened == data);
    }
  }
}

}  // namespace
