// Names made safe to show on a terminal: a file name comes from whoever
// made the file, and is shown only through Shown().

#ifndef ENCRYPTION_CLI_SHOWN_NAME_H_
#define ENCRYPTION_CLI_SHOWN_NAME_H_

#include <filesystem>
#include <string>
#include <string_view>

// A file name as it may be shown, on standard output or standard error:
// every byte that a terminal would act on, or that does not read as UTF-8,
// becomes a visible escape. A backslash is doubled; tab, newline, carriage
// return, bell, backspace, vertical tab and form feed are \t \n \r \a \b \v
// \f; every other control character (0x00 to 0x1f, 0x7f, and the C1 range
// U+0080 to U+009F), every character that turns the direction of text
// (the bidirectional controls: U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), the line and paragraph separators,
// and every byte that is not part of valid UTF-8 are \ooo, three octal
// digits per byte. So no name can forge a line, retitle or clear the
// terminal, and the same name always shows the same way.
std::string Shown(std::string_view name);
inline std::string Shown(const std::string& name) {
  return Shown(std::string_view(name));
}
inline std::string Shown(const char* name) {
  return Shown(std::string_view(name));
}
// A path as UTF-8 on every system (its native form is UTF-16 on Windows,
// and its plain narrow form the system's code page there).
inline std::string Shown(const std::filesystem::path& name) {
  const std::u8string text = name.u8string();
  return Shown(std::string(text.begin(), text.end()));
}

#endif  // ENCRYPTION_CLI_SHOWN_NAME_H_
