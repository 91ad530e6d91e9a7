#include "cli/text.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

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

int stdoutError = 0;  // the first error writing standard output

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

std::string Grouped(uintmax_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (vfprintf(stdout, format, arguments) < 0 && stdoutError == 0) stdoutError = errno;
  va_end(arguments);
}

int FinishOutput(int status) {
  // Standard output first, so that its loss can still be told on standard
  // error. A close that fails (a file system that reports late) counts too.
  if (fflush(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  const bool outLost = ferror(stdout) != 0;
  if (fclose(stdout) != 0 && stdoutError == 0) stdoutError = errno;
  if (outLost || stdoutError != 0) {
    if (stdoutError != 0) {
      fprintf(stderr, "encryption: cannot write the report: %s\n", strerror(stdoutError));
    } else {
      fprintf(stderr, "encryption: cannot write the report\n");
    }
    if (status == 0) status = 1;
  }
  const bool errLost = fflush(stderr) != 0 || ferror(stderr) != 0;
  if ((fclose(stderr) != 0 || errLost) && status == 0) status = 1;
  return status;
}

std::string Counted(uintmax_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

void Say(const std::string& message) {
  fprintf(stderr, "encryption: %s\n", message.c_str());
}

namespace {
constexpr size_t kHandful = 10;
constexpr size_t kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

void Progress::Found(size_t total, bool finished) {
  // The walk may finish after the last file is done: the bar then shows the
  // whole at once.
  const bool nowFinished = finished && !finished_;
  total_ = total;
  finished_ = finished;
  if (nowFinished && enabled_ && total_ > kHandful) {
    drawn_ = std::chrono::steady_clock::now();
    Draw();
  }
}

void Progress::Step() {
  ++done_;
  if (!enabled_ || total_ <= kHandful) return;
  const auto now = std::chrono::steady_clock::now();
  if (shownLength_ == 0 || now - drawn_ >= kRedrawEvery || (finished_ && done_ == total_)) {
    drawn_ = now;
    Draw();
  }
}

void Progress::Draw() {
  std::string line = std::string("\r") + verb_ + " ";
  if (finished_) {
    const size_t filled = total_ == 0 || done_ >= total_ ? kBarWidth : kBarWidth * done_ / total_;
    line += '[';
    line.append(filled, '=');
    line.append(kBarWidth - filled, ' ');
    line += "] ";
    line += Grouped(done_) + "/" + Grouped(total_);
  } else {
    line += Grouped(done_) + " of " + Grouped(total_) + " found so far";
  }
  // A shorter line than the last one leaves no stale characters behind.
  const size_t length = line.size() - 1;
  if (length < shownLength_) line += std::string(shownLength_ - length, ' ');
  fputs(line.c_str(), stderr);
  fflush(stderr);
  shownLength_ = std::max(length, shownLength_);
}

void Progress::Clear() {
  if (shownLength_ == 0) return;
  fprintf(stderr, "\r%*s\r", static_cast<int>(shownLength_), "");
  fflush(stderr);
  shownLength_ = 0;
}
