// A strict reader of the --json report's lines, for the tests: each line one
// JSON object whose members are strings, whole numbers and true or false.
// It takes only what RFC 8259 allows (no raw control character in a string,
// no escape but JSON's own, valid UTF-8, no member named twice, nothing
// after the object), so a line that it reads any other program reads too.

#ifndef ENCRYPTION_TESTS_JSON_LINES_H_
#define ENCRYPTION_TESTS_JSON_LINES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace json_lines {

using Value = std::variant<std::string, uint64_t, bool>;
using Object = std::map<std::string, Value>;

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // The object that |text| is, or nullopt, with why in |*error|.
  std::optional<Object> ReadObject(std::string* error) {
    Object object;
    Space();
    if (!Take('{')) return Fail("no '{'", error);
    Space();
    if (!Take('}')) {
      do {
        Space();
        std::string name;
        if (!ReadString(&name)) return Fail("a bad member name", error);
        Space();
        if (!Take(':')) return Fail("no ':'", error);
        Space();
        Value value;
        if (!ReadValue(&value)) return Fail("a bad value for " + name, error);
        if (!object.emplace(name, value).second) return Fail(name + " given twice", error);
        Space();
      } while (Take(','));
      if (!Take('}')) return Fail("no '}'", error);
    }
    Space();
    if (at_ != text_.size()) return Fail("more after the object", error);
    return object;
  }

  // Reads a JSON string, quotes included, into |*out|.
  bool ReadString(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        const char e = text_[at_++];
        switch (e) {
          case '"':
            *out += '"';
            break;
          case '\\':
            *out += '\\';
            break;
          case '/':
            *out += '/';
            break;
          case 'b':
            *out += '\b';
            break;
          case 'f':
            *out += '\f';
            break;
          case 'n':
            *out += '\n';
            break;
          case 'r':
            *out += '\r';
            break;
          case 't':
            *out += '\t';
            break;
          case 'u': {
            uint32_t unit = 0;
            if (!Hex4(&unit)) return false;
            if (unit >= 0xd800 && unit <= 0xdbff) {
              uint32_t low = 0;
              if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xdc00 || low > 0xdfff) {
                return false;
              }
              unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            } else if (unit >= 0xdc00 && unit <= 0xdfff) {
              return false;
            }
            Utf8(unit, out);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      if (c < 0x80) {
        *out += static_cast<char>(c);
        continue;
      }
      // Valid UTF-8 alone.
      const size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                            : (c >> 4) == 0xe        ? 3
                            : c >= 0xf0 && c <= 0xf4 ? 4
                                                     : 0;
      if (length == 0 || at_ - 1 + length > text_.size()) return false;
      uint32_t code = c & (0x7fu >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text_[at_ - 1 + k]);
        if ((next & 0xc0) != 0x80) return false;
        code = (code << 6) | (next & 0x3fu);
      }
      static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (code < kSmallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return false;
      }
      out->append(text_, at_ - 1, length);
      at_ += length - 1;
    }
    return false;
  }

  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::nullopt_t Fail(const std::string& why, std::string* error) {
    *error = why + " at " + std::to_string(at_) + " of: " + text_;
    return std::nullopt;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool Word(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool ReadValue(Value* value) {
    if (at_ < text_.size() && text_[at_] == '"') {
      std::string text;
      if (!ReadString(&text)) return false;
      *value = text;
      return true;
    }
    if (Word("true")) {
      *value = true;
      return true;
    }
    if (Word("false")) {
      *value = false;
      return true;
    }
    // A whole number, as JSON writes one: no leading zero, no sign.
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == start || (text_[start] == '0' && at_ - start > 1)) return false;
    *value = static_cast<uint64_t>(std::stoull(text_.substr(start, at_ - start)));
    return true;
  }
  bool Hex4(uint32_t* unit) {
    if (at_ + 4 > text_.size()) return false;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[at_++];
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      *unit = (*unit << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }
  static void Utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xc0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xe0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      *out += static_cast<char>(0xf0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The JSON string |quoted| decoded, or nullopt when it is not exactly one.
inline std::optional<std::string> DecodeString(const std::string& quoted) {
  Reader reader(quoted);
  std::string text;
  if (!reader.ReadString(&text) || !reader.AtEnd()) return std::nullopt;
  return text;
}

// Each line of |text|, every one of which ends with a newline, as an object;
// nullopt, with why in |*error|, when any is not one.
inline std::optional<std::vector<Object>> ReadLines(const std::string& text, std::string* error) {
  std::vector<Object> objects;
  if (!text.empty() && text.back() != '\n') {
    *error = "the last line has no line end: " + text;
    return std::nullopt;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::optional<Object> object = Reader(line).ReadObject(error);
    if (!object) return std::nullopt;
    objects.push_back(std::move(*object));
  }
  return objects;
}

// The string member |name| of |object|, or "(none)" when it has none.
inline std::string Text(const Object& object, const std::string& name) {
  const auto found = object.find(name);
  if (found == object.end() || !std::holds_alternative<std::string>(found->second)) return "(none)";
  return std::get<std::string>(found->second);
}

// The number member |name|, or nullopt.
inline std::optional<uint64_t> Number(const Object& object, const std::string& name) {
  const auto found = object.find(name);
  if (found == object.end() || !std::holds_alternative<uint64_t>(found->second))
    return std::nullopt;
  return std::get<uint64_t>(found->second);
}

// The true-or-false member |name|, or nullopt.
inline std::optional<bool> Flag(const Object& object, const std::string& name) {
  const auto found = object.find(name);
  if (found == object.end() || !std::holds_alternative<bool>(found->second)) return std::nullopt;
  return std::get<bool>(found->second);
}

}  // namespace json_lines

#endif  // ENCRYPTION_TESTS_JSON_LINES_H_
