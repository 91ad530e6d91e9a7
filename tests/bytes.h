// Helpers shared by every test, on every build: hex in and out, so that a
// failed comparison shows both buffers, and a seeded random source.

#ifndef ENCRYPTION_TESTS_BYTES_H_
#define ENCRYPTION_TESTS_BYTES_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string Hex(const Bytes& b) {
  return Hex(b.data(), b.size());
}

// Random bytes from a fixed seed, so that a failure repeats.
inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

#endif  // ENCRYPTION_TESTS_BYTES_H_
