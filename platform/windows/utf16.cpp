/*
 * Converts by hand in both directions, with no shared state and no system call. Decoding takes the
 * sequence length from the lead byte, folds in the continuation bytes, then writes one unit or a
 * surrogate pair. Encoding joins pairs first, then picks one to four bytes by the size of the code
 * point. A lone surrogate passes both ways, so what Utf8Of gives comes back unchanged through
 * Utf16Of unless it holds a zero unit.
 */
#include "platform/windows/utf16.h"

#include <cstdint>

namespace platform {

// On false, |*wide| keeps the units decoded before the bad byte, so it is to be used only on true.
bool Utf16Of(std::string_view text, std::wstring* wide) {
  wide->clear();
  wide->reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto first = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (first == 0) {
      return false;
    } else if (first < 0x80) {
      length = 1;
      point = first;
    } else if (first >= 0xC2 && first <= 0xDF) {
      length = 2;
      point = first & 0x1Fu;
      least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
      length = 3;
      point = first & 0x0Fu;
      least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
      length = 4;
      point = first & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    // E0 80 80 gives 0, below 0x800; F4 90 80 80 gives 0x110000.
    if (point < least || point > 0x10FFFF) return false;  // overlong, or past Unicode
    if (point < 0x10000) {
      wide->push_back(static_cast<wchar_t>(point));
    } else {
      // U+1F600 leaves 0xF600 here: 0x3D above and 0x200 below, so D83D DE00.
      point -= 0x10000;
      wide->push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
      wide->push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
    }
    i += length;
  }
  return true;
}

std::string Utf8Of(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t point = static_cast<char16_t>(wide[i]);
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (point < 0x80) {
      text.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (point >> 6)));
      text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      // Lone surrogates land here too: D800 becomes ED A0 80.
      text.push_back(static_cast<char>(0xE0 | (point >> 12)));
      text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (point >> 18)));
      text.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return text;
}

}  // namespace platform
