// Paths named on the command line, as Windows takes them: either
// separator, a drive letter, a share (\\server\share), a path relative to
// the current folder or to a drive's; and past MAX_PATH, which only the
// "\\?\" form of a full path reaches, so every path is opened in that form.

#ifndef ENCRYPTION_PLATFORM_WINDOWS_PATHS_H_
#define ENCRYPTION_PLATFORM_WINDOWS_PATHS_H_

#include <string>

namespace platform {

// The full path of |path| (UTF-8) in the "\\?\" form ("\\?\C:\a\b",
// "\\?\UNC\server\share\a"), "." and ".." taken away as Windows takes
// them, by name; a path already in the "\\?\" form as it is. A device (a
// device name, a pipe, "\\?\NUL") is told in the "\\.\" form, and a file
// on a drive, a share or a volume in the "\\?\" form, whichever of the two
// it was written in ("\\.\C:\a" is "\\?\C:\a").
// Returns the errno on failure (EILSEQ: not UTF-8), else 0.
int FullPathOf(const std::string& path, std::wstring* full);

// The same for a UTF-16 path.
int FullPathOf(const std::wstring& path, std::wstring* full);

// The path without its "\\?\" prefix, as a user would write it: for
// messages, and to join a relative path to.
std::wstring PlainPathOf(const std::wstring& full);

// Whether a full path names a device rather than a file: the "\\.\" form,
// which a device name (NUL, CON, COM1) becomes.
bool IsDevicePath(const std::wstring& full);

// Whether a full path names a local pipe: "\\.\pipe\NAME", in any case.
// Told by the name alone, since opening a pipe connects to its server and
// takes the instance that its client was to have.
bool IsPipePath(const std::wstring& full);

// The length of the root of a full path: "\\?\C:\", "\\?\UNC\server\share\".
size_t RootLength(const std::wstring& full);

}  // namespace platform

#endif  // ENCRYPTION_PLATFORM_WINDOWS_PATHS_H_
