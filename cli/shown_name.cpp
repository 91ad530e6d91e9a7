#include "cli/shown_name.h"

namespace {

void Octal(unsigned char byte, std::string* out) {
  *out += '\\';
  *out += static_cast<char>('0' + (byte >> 6));
  *out += static_cast<char>('0' + ((byte >> 3) & 7));
  *out += static_cast<char>('0' + (byte & 7));
}

// The length of the valid UTF-8 sequence at the start of |text| and the
// character it encodes, or 0 when it is not one.
size_t DecodeUtf8(std::string_view text, char32_t* character) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
  if (length == 0 || length > text.size()) return 0;
  char32_t c = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xc0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
  *character = c;
  return length;
}

// Characters past ASCII that a terminal acts on, or that change how the
// rest of the line reads: the C1 controls, the line and paragraph
// separators, and every bidirectional control (the marks U+061C, U+200E
// and U+200F, the embeddings and overrides U+202A to U+202E, the isolates
// U+2066 to U+2069), which can make a name read as another.
bool IsHidden(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Shown(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      if (byte == '\\') out += '\\';
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    static const char kLetters[] = "abtnvfr";  // \a (7) to \r (13)
    if (byte >= 7 && byte <= 13) {
      out += '\\';
      out += kLetters[byte - 7];
      ++i;
      continue;
    }
    char32_t character = 0;
    const size_t length = byte < 0x80 ? 0 : DecodeUtf8(name.substr(i), &character);
    if (length == 0) {
      Octal(byte, &out);  // a control character, or a byte that is not UTF-8
      ++i;
    } else if (IsHidden(character)) {
      for (size_t k = 0; k < length; ++k) Octal(static_cast<unsigned char>(name[i + k]), &out);
      i += length;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}
