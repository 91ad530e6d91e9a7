/*
 * Builds JSON text by appending to a string. JsonString copies valid UTF-8 sequences whole and
 * escapes the other bytes that need it; JsonObject passes names and string values through it, so
 * neither can break the line they stand on. Name puts in the comma and the colon, and each typed
 * member then appends its value.
 */
#include "cli/json.h"

namespace {

// The length of the valid UTF-8 sequence that starts |text|, or 0 when its
// first byte starts none.
size_t Utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  char32_t smallest = 0;
  // 0xc0 and 0xc1 are left out, as they could only start overlong forms.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    smallest = 0x80;
  } else if ((lead >> 4) == 0xe) {
    length = 3;
    smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    smallest = 0x10000;
  }
  if (length == 0 || length > text.size()) return 0;
  // Keeps the lead byte's payload bits: for c3 a9 the mask is 0x7f >> 2 = 0x1f, leaving 3, and the
  // loop makes (3 << 6) | 0x29 = U+00E9.
  char32_t c = lead & (0x7fu >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xc0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3fu);
  }
  if (c < smallest || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        // Moves on by one byte only, so that a quote after a sequence cut short is still seen and
        // escaped.
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Name(std::string_view name) {
  // The text starts as "{", so a size over 1 means a member is already there.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(name) + ":";
  return *this;
}

JsonObject& JsonObject::String(std::string_view name, std::string_view value) {
  Name(name).text_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view name, uintmax_t value) {
  Name(name).text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view name, bool value) {
  Name(name).text_ += value ? "true" : "false";
  return *this;
}
