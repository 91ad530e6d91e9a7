// Seals the same seeded random buffers on every CBC engine that this build and
// processor have, through the Encrypt export, and prints each sealed buffer
// as a line "ENGINE LENGTH HEX". Every build, on every processor, must print
// the same lines for every engine: scripts compare the output of the 32-bit
// Windows build (under Wine) and of the 64-bit ARM build (under emulation)
// with the x86-64 build's, whose bytes the differential test checks against
// an outside implementation. Each buffer is also opened again on the same
// engine. Needs the key in ENCRYPTION_KEY when it starts.

#include <cstdio>
#include <random>
#include <vector>

#include "bytes.h"
#include "cipher/cbc.h"
#include "encryption.h"
#include "tool/sealed_format.h"

int main() {
  // The edges of the format's blocks and of the wide engines' batches, then
  // random lengths up to the largest that seals.
  std::vector<int32_t> lengths = {0,   1,   15,  16,  17,  31,  32,   33,
                                  127, 128, 129, 383, 384, 385, 10207};
  std::mt19937 rng(20261218);
  for (int i = 0; i < 40; ++i) lengths.push_back(static_cast<int32_t>(rng() % 10208));

  int failures = 0;
  for (const CbcEngine* engine : AvailableCbcEngines()) {
    UseCbcEngineForTesting(*engine);
    std::mt19937 data(7);  // the same buffers on each path
    for (const int32_t length : lengths) {
      const Bytes plain = RandomBytes(data, static_cast<size_t>(length));
      Bytes sealed(static_cast<size_t>(SealedLength(length)));
      const int32_t size = Encrypt(plain.data(), sealed.data(), length);
      Bytes opened(sealed.size());
      const int32_t back = Decrypt(sealed.data(), opened.data(), size);
      opened.resize(static_cast<size_t>(back < 0 ? 0 : back + 1));  // the count less one
      if (size != static_cast<int32_t>(sealed.size()) || opened != plain) {
        std::fprintf(stderr, "%s: %d bytes do not seal and open back (is ENCRYPTION_KEY set?)\n",
                     engine->name, static_cast<int>(length));
        ++failures;
        continue;
      }
      std::printf("%s %d %s\n", engine->name, static_cast<int>(length), Hex(sealed).c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
