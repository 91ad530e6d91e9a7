// Why the command refuses a file, a folder or a destination: the words
// after "path: " in its messages. The code that refuses and the tests that
// expect a refusal take them from here, so that a reworded refusal is
// reworded everywhere at once. Header-only, for the tests, which link none
// of the command's objects.

#ifndef ENCRYPTION_CLI_REFUSALS_H_
#define ENCRYPTION_CLI_REFUSALS_H_

#include <string>

namespace refusal {

// What is found where a file or a folder was wanted.
inline constexpr char kIsFolder[] = "is a folder";
inline constexpr char kIsNotFolder[] = "is not a folder";
inline constexpr char kThroughFile[] = "a part of the path is a file, not a folder";
inline constexpr char kNotRegular[] =
    "is not a regular file";  // the library reads regular files only
inline constexpr char kNoSuchFile[] = "no such file";
inline constexpr char kFolderMissing[] = "its folder does not exist";

// Links.
inline constexpr char kLinkNotFollowed[] = "is a link, not followed (use --follow-links)";
inline constexpr char kLinkToFolder[] = "is a link to a folder, not followed";
inline constexpr char kLinkInOutput[] = "is a link, not followed inside the output folder";
inline constexpr char kLinkReplacing[] = "has been replaced by a link, not followed";
inline constexpr char kHardLinked[] =
    "has other hard links, which would all change with it: its folder takes no new file, so it "
    "could only be written where it stands; left as it is";
inline constexpr char kLinkChainTooLong[] = "is a chain of links too long to follow";
inline constexpr char kLinkIntoNothing[] = "is a link into a folder that does not exist";
// A stream named as the destination, found to be something else once opened.
inline constexpr char kNoLongerStream[] =
    "is no longer a pipe or a device: something else took its place, and is left as it is";

// The destination, and the bytes.
inline constexpr char kExists[] = "already exists (use --force, --skip-existing or --update)";
// Not refused but skipped, and told all the same: it may be a user's file.
inline constexpr char kTemporaryName[] = "named like the command's temporary files";
inline constexpr char kNotSealed[] = "not a sealed file for this key, or damaged";
inline constexpr char kCannotSeal[] = "cannot be sealed";
inline constexpr char kAlreadySealed[] =
    "is already sealed under this key (use --allow-sealed to seal it again)";
// The starts of the refusals of a source past the limit; TooLargeReason
// says the rest.
inline constexpr char kTooLargeToSeal[] = "too large to seal: ";
inline constexpr char kTooLargeToOpen[] = "too large for a sealed file: ";

// Each followed by the system's words for the error.
inline constexpr char kLinkUnreadable[] = "is a link that cannot be read: ";
inline constexpr char kCannotMakeFolder[] = "cannot make the folder: ";
inline constexpr char kCannotReadFolder[] = "cannot read the folder: ";
inline constexpr char kCannotBeWritten[] = "cannot be written: ";

// A folder named as the SOURCE of seal or open (|verb|): the files in it
// are what --out takes.
inline std::string FolderAsSource(const char* verb) {
  return std::string(kIsFolder) + " (use --out FOLDER to " + verb + " the files in it)";
}

// A folder found more than |deepest| levels below the folder named.
inline std::string FolderTooDeep(int deepest) {
  return std::string(kIsFolder) + " more than " + std::to_string(deepest) +
         " levels deep, not walked";
}

}  // namespace refusal

#endif  // ENCRYPTION_CLI_REFUSALS_H_
