#include "cli/key.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <cstdint>
#include <string_view>

#include "cli/counted.h"
#include "cli/library.h"
#include "cli/output.h"
#include "cli/refusals.h"
#include "cli/sealing.h"
#include "cli/shown_name.h"
#include "library/key_setting.h"
#include "library/key_text.h"
#include "platform/error_text.h"
#include "platform/folders.h"
#include "platform/keys.h"
#include "platform/secure_wipe.h"
#include "platform/streams.h"

namespace {

constexpr char kForm[] =
    "The key is read from the file that --key-file names, or else from the environment: "
    "ENCRYPTION_KEY holds it as 32 hexadecimal digits (the 16 key bytes), or ENCRYPTION_KEY_FILE "
    "names a file that holds those 32 digits with only white space around them. Set exactly one "
    "of the two; 'encryption keygen FILE' makes a key file.";

constexpr char kOptionForm[] =
    "With --key-file the key is read from that file alone (- for standard input), which "
    "holds 32 hexadecimal digits (the 16 key bytes) with only white space around them; "
    "ENCRYPTION_KEY and ENCRYPTION_KEY_FILE are not read. 'encryption keygen FILE' makes a key "
    "file.";

// The option's file, once LoadLibraryWithKey has been given one.
std::optional<std::string> keyFileOption;

// What was wrong with a key read from a pipe or standard input, which
// cannot be read a second time to tell; "" when it held a key.
std::optional<std::string> pipedKeyProblem;

// Where a key file's name came from, for the messages about it.
struct KeyFileSource {
  const char* given;    // "ENCRYPTION_KEY_FILE holds", "--key-file was given"
  const char* name;     // "ENCRYPTION_KEY_FILE", "--key-file"
  const char* instead;  // the other way to give the key, or ""
};

constexpr KeyFileSource kFromVariable = {"ENCRYPTION_KEY_FILE holds", "ENCRYPTION_KEY_FILE",
                                         ", or put the key in ENCRYPTION_KEY"};
constexpr KeyFileSource kFromOption = {"--key-file was given", "--key-file", ""};

// What is wrong with the key file at |file|, read as the library reads it,
// or "" when it holds a key. The key read is wiped at once.
std::string CheckKeyFile(const char* file, const KeyFileSource& source) {
  const bool secret = LooksLikeKey(file);
  if (strlen(file) >= kKeySettingCapacity) {
    return "the key file's name is longer than " + Grouped(kKeySettingCapacity - 1) +
           " bytes, more than the library takes";
  }
  uint8_t key[kAesKeyBytes];
  const KeyFileRead read = ReadKeyFile(file, key);
  platform::SecureWipe(key, sizeof key);
  if (read.status == platform::ReadStatus::kCannotOpen && secret) {
    return std::string(source.given) +
           " what looks like a key, not a path, and is not shown (no file of that name can be "
           "read: " +
           platform::ErrorText(read.error) + "); put the key in a file and name the file there" +
           source.instead;
  }
  const std::string path =
      secret ? std::string("that ") + source.name + " names (not shown: the name looks like a key)"
             : Shown(file);
  switch (read.status) {
    case platform::ReadStatus::kRead:
      if (read.holdsKey) return "";
      break;
    case platform::ReadStatus::kCannotOpen:
    case platform::ReadStatus::kFailed:
      return "cannot read the key file " + path + ": " + platform::ErrorText(read.error);
    case platform::ReadStatus::kNotRegular:
      return "the key file " + path + " " + refusal::kNotRegular;
    case platform::ReadStatus::kTooLarge:
      return "the key file " + path + " is longer than " + Grouped(kKeySettingCapacity) + " bytes";
  }
  return "the key file " + path + " does not hold a key";
}

// "read by its group and others", "written by its group", ...: who besides
// the owner can do what to a file; "" for no one.
std::string Exposure(const platform::FileAccess& access) {
  const auto what = [](bool reads, bool writes) -> std::string {
    if (reads && writes) return "read and written";
    if (reads) return "read";
    return writes ? "written" : "";
  };
  const std::string group = what(access.groupReads, access.groupWrites);
  const std::string others = what(access.othersRead, access.othersWrite);
  if (group.empty()) return others.empty() ? "" : others + " by others";
  if (others.empty()) return group + " by its group";
  if (group == others) return group + " by its group and others";
  return group + " by its group and " + others + " by others";
}

// The warnings about the key file at |file|, which the library is about to
// read: as the library opens it, links followed. Nothing when it cannot be
// looked at; ExplainMissingKey tells why, if the library cannot read it either.
std::vector<std::string> KeyFileWarnings(const char* file) {
  std::vector<std::string> warnings;
  const std::optional<platform::FileAccess> access = platform::AccessOf(file);
  // A folder or a device is refused as no key file, not to be made private.
  if (!access || !access->regular) return warnings;
  const bool secret = LooksLikeKey(file);
  const std::string named = secret ? "the key file (not shown: its name looks like a key)"
                                   : "the key file " + Shown(file);
  if (const std::string exposure = Exposure(*access); !exposure.empty()) {
    const std::string shown = Shown(file);
    warnings.push_back(named + " can be " + exposure + " (" + platform::AccessWords(*access) +
                       "); make it private: " + platform::PrivateAdvice(secret ? nullptr : &shown));
  }
  if (!access->ownedByUser) {
    warnings.push_back(named + " is owned by another user (" + platform::OwnerWords(*access) +
                       "), who can change it or let others read it; use a key file of your own, " +
                       platform::PrivateFileWords());
  }
  return warnings;
}

// Whether the key file |file| is a pipe, which gives its bytes once and
// which the library, that waits for no writer (or, on Windows, not for
// long), could not be sure to read: the command reads it, and hands the key
// to the library.
bool IsPipe(const char* file) {
  const std::optional<platform::FileAccess> access = platform::AccessOf(file);
  return access && access->pipe;
}

// Reads the key from the pipe |file|, or standard input, to its end, and
// loads the library with it through a passage of the process's own; the key
// read is wiped as soon as it is in the passage. What went wrong, for
// ExplainMissingKey, goes to pipedKeyProblem.
void LoadLibraryFromPipe(const std::string& file, bool standardInput) {
  const std::string where =
      standardInput ? std::string("the key on standard input")
                    : "the key file " + (LooksLikeKey(file.c_str())
                                             ? std::string("(not shown: its name looks like a key)")
                                             : Shown(file));
  std::string problem;
  char text[kKeySettingCapacity];
  size_t length = 0;
  int error = 0;
  platform::KeyPassage passage;
  if (standardInput && platform::IsTerminal(platform::kStandardInput)) {
    // A key typed there would show as it is typed.
    problem =
        "--key-file - will not read a key from a terminal; send the key file to standard "
        "input, or name it";
  } else {
    switch (platform::ReadPipedKey(standardInput ? nullptr : file.c_str(), text, sizeof text,
                                   &length, &error)) {
      case platform::ReadStatus::kRead: {
        uint8_t key[kAesKeyBytes];
        const bool holdsKey = ParseKeyFileText(text, length, key);
        platform::SecureWipe(key, sizeof key);
        if (!holdsKey) {
          problem = where + " does not hold a key";
        } else if (const int passed = passage.Open(text, length)) {
          problem =
              std::string("cannot hand the key to the library: ") + platform::ErrorText(passed);
        }
        break;
      }
      case platform::ReadStatus::kTooLarge:
        problem = where + " is longer than " + Grouped(kKeySettingCapacity) + " bytes";
        break;
      case platform::ReadStatus::kNotRegular:
        problem = where + " " + refusal::kNotRegular;
        break;
      case platform::ReadStatus::kCannotOpen:
      case platform::ReadStatus::kFailed:
        problem = "cannot read " + where + ": " + platform::ErrorText(error);
        break;
    }
  }
  platform::SecureWipe(text, sizeof text);
  pipedKeyProblem = problem;
  const bool passed = problem.empty();
  if (!LoadLibraryOnce(passed ? KeyFrom::kFile : KeyFrom::kNowhere,
                       passed ? passage.name().c_str() : nullptr) &&
      keyFileOption) {
    PrintError("encryption: internal error: the library was loaded before --key-file was read\n");
    abort();
  }
}

}  // namespace

std::vector<std::string> LoadLibraryWithKey(const std::optional<std::string>& keyFile) {
  // Standard input or a pipe: no file of the user's to make private.
  if (keyFile && (*keyFile == "-" || IsPipe(keyFile->c_str()))) {
    keyFileOption = keyFile;
    LoadLibraryFromPipe(*keyFile, *keyFile == "-");
    return {};
  }
  if (const char* named = getenv(kKeyFileVariable);
      !keyFile && named != nullptr && getenv(kKeyVariable) == nullptr && IsPipe(named)) {
    LoadLibraryFromPipe(std::string(named), false);  // a copy: the variable is set anew
    return {};
  }
  // The file that the library is about to read, if it reads one.
  const char* file = nullptr;
  if (keyFile) {
    file = keyFile->c_str();
  } else if (getenv(kKeyVariable) == nullptr) {
    file = getenv(kKeyFileVariable);
  }
  std::vector<std::string> warnings;
  if (file != nullptr) warnings = KeyFileWarnings(file);
  keyFileOption = keyFile;
  KeyFrom from = keyFile ? KeyFrom::kFile : KeyFrom::kEnvironment;
  // A value that looks like a key and names no file is most likely the key
  // itself, given for the file's name: it does not go into the environment,
  // where the user's other programs can read it (and where the library
  // would only fail to open it), and the library takes no key at all, not
  // the environment's either. ExplainMissingKey tells why.
  if (keyFile && LooksLikeKey(keyFile->c_str()) && !platform::AccessOf(keyFile->c_str())) {
    from = KeyFrom::kNowhere;
  }
  if (!LoadLibraryOnce(from, from == KeyFrom::kFile ? keyFile->c_str() : nullptr) && keyFile) {
    // The library has taken a key from the environment already, and would
    // seal under it: a fault of the command's own, which must not go on.
    PrintError("encryption: internal error: the library was loaded before --key-file was read\n");
    abort();
  }
  return warnings;
}

std::string KeyFileProblem(const char* file, bool fromOption) {
  return CheckKeyFile(file, fromOption ? kFromOption : kFromVariable);
}

std::string KeyCheckValue() {
  const std::optional<Block> check = EncipherBlock(Block{});
  if (!check) return "";
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    text += kDigits[(*check)[i] >> 4];
    text += kDigits[(*check)[i] & 15];
  }
  return text;
}

bool LibraryHasKey() {
  // Sealing the empty buffer fails only when the library holds no key (or
  // memory runs out). With n = 0 no input byte is read, so a null input
  // would do as well; only the output must be a real buffer, with room for
  // the one block sealed.
  const uint8_t nothing[1] = {};
  uint8_t sealed[16];
  return LibraryEncrypt(nothing, sealed, 0) == 16;
}

std::string ExplainMissingKey() {
  if (std::string problem = LibraryLoadProblem(); !problem.empty()) return problem;
  // A pipe read once: what was found then, whichever named it.
  if (pipedKeyProblem) {
    const std::string problem =
        pipedKeyProblem->empty() ? "the library could not take the key" : *pipedKeyProblem;
    return problem + ".\n" + (keyFileOption ? kOptionForm : kForm);
  }
  if (keyFileOption) {
    std::string problem = KeyFileProblem(keyFileOption->c_str(), true);
    if (problem.empty()) problem = "the library could not take the key";
    return problem + ".\n" + kOptionForm;
  }
  const char* key = getenv(kKeyVariable);
  const char* file = getenv(kKeyFileVariable);
  std::string problem;
  if (key == nullptr && file == nullptr) {
    problem = "no key is set";
  } else if (key != nullptr && file != nullptr) {
    problem = "both ENCRYPTION_KEY and ENCRYPTION_KEY_FILE are set";
  } else if (key != nullptr) {
    uint8_t bytes[kAesKeyBytes];
    const bool isKey = ParseKeyText(key, strlen(key), bytes);
    platform::SecureWipe(bytes, sizeof bytes);
    problem = isKey ? "the library could not take the key"
                    : "ENCRYPTION_KEY is not 32 hexadecimal digits";
  } else {
    problem = KeyFileProblem(file, false);
    if (problem.empty()) problem = "the library could not take the key";
  }
  return problem + ".\n" + kForm;
}

std::string MakeKeyFile(const std::string& path, std::string* checkValue) {
  const bool toOutput = path == "-";
  if (toOutput && platform::IsTerminal(platform::kStandardOutput)) {
    return "will not write a key to a terminal; send standard output to a file or a pipe";
  }
  uint8_t key[kAesKeyBytes];
  if (const int error = platform::RandomBytes(key, sizeof key)) {
    return std::string("cannot get random bytes: ") + platform::ErrorText(error);
  }
  char text[kKeyDigits + 1];
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof key; ++i) {
    text[2 * i] = kDigits[key[i] >> 4];
    text[2 * i + 1] = kDigits[key[i] & 15];
  }
  text[kKeyDigits] = '\n';
  platform::SecureWipe(key, sizeof key);

  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  std::string problem;
  if (toOutput) {
    // Straight from |text|, which is wiped below: no copy of the key is left
    // in a buffer of the runtime's.
    platform::OutputStream standardOutput;
    if (const int error = standardOutput.Write(bytes, sizeof text)) {
      problem =
          std::string("cannot write the key to standard output: ") + platform::ErrorText(error);
    }
  } else if (const int error = platform::WriteNewPrivateFile(path, bytes, sizeof text)) {
    // Whole or not at all: no failure, nor a kill where the file system has
    // unnamed files, leaves an empty or partial key file in the way of the
    // next try.
    problem = Shown(path) + ": " +
              (error == EEXIST ? "already exists; a key file is never overwritten"
                               : platform::ErrorText(error));
  }
  if (problem.empty() && checkValue != nullptr) {
    // The key is told apart by its check value, which only the library can
    // make: it takes the new key from where it went.
    platform::KeyPassage passage;
    bool loaded = false;
    if (!toOutput) {
      loaded = LoadLibraryOnce(KeyFrom::kFile, path.c_str());
    } else if (passage.Open(text, sizeof text) == 0) {
      loaded = LoadLibraryOnce(KeyFrom::kFile, passage.name().c_str());
    }
    *checkValue = loaded ? KeyCheckValue() : "";
  }
  platform::SecureWipe(text, sizeof text);
  return problem;
}

namespace {

// Whether |text| is a key and nothing else: 32 hexadecimal digits, which
// white space, colons or dashes may separate and surround, as a key is
// pasted or printed.
bool IsKeyText(std::string_view text) {
  size_t digits = 0;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      ++digits;
    } else if (c != ' ' && (c < '\t' || c > '\r') && c != ':' && c != '-') {
      return false;
    }
  }
  return digits == kKeyDigits;
}

}  // namespace

bool LooksLikeKey(const char* value) {
  const std::string_view text = value;
  if (IsKeyText(text)) return true;
  // The value of an option given in one word: "--out=KEY".
  if (const size_t equals = text.find('='); text.starts_with('-') && equals != text.npos) {
    if (IsKeyText(text.substr(equals + 1))) return true;
  }
  // The value of a letter option given in one word, after the letters
  // before it: "-jKEY", "-vjKEY".
  if (text.size() > 2 && text[0] == '-' && text[1] != '-') {
    for (size_t at = 1; at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]));) {
      if (IsKeyText(text.substr(++at))) return true;
    }
  }
  // The last name of a path: "keys/KEY".
  const size_t slash = text.find_last_of("/\\");
  return slash != text.npos && IsKeyText(text.substr(slash + 1));
}
