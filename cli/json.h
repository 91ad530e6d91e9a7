// JSON text for the --json report: strings quoted and escaped so that any
// bytes make valid JSON in valid UTF-8, and objects written one member at a
// time, each object on a line of its own.

#ifndef ENCRYPTION_CLI_JSON_H_
#define ENCRYPTION_CLI_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

// |text| as a JSON string, quotes included. The quote, the backslash and
// every control character (U+0000 to U+001F, U+007F) are escaped, the
// common ones as \" \\ \b \f \n \r \t and the rest as \u00XX; a byte that
// is not part of valid UTF-8 (a stray continuation, a sequence cut short,
// an overlong form, a surrogate, a value past U+10FFFF) becomes \uFFFD, one
// for each such byte. Valid UTF-8 past ASCII is kept as it is.
std::string JsonString(std::string_view text);

// One JSON object, built member by member: {"name":value,...}.
class JsonObject {
 public:
  // Each kind of value by its own name, so that a count of any width is
  // never taken for a flag.
  JsonObject& String(std::string_view name, std::string_view value);
  JsonObject& Number(std::string_view name, uintmax_t value);
  JsonObject& Bool(std::string_view name, bool value);
  // The object's text, braces included, with no line end.
  std::string Text() const { return text_ + "}"; }

 private:
  JsonObject& Name(std::string_view name);
  std::string text_ = "{";
};

#endif  // ENCRYPTION_CLI_JSON_H_
