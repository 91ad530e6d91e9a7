// Shell glob patterns over names and relative paths, as --exclude takes
// them: "*" any run of bytes, "?" any one byte, "[...]" any one byte of a
// set ("a-z" a range, "!" or "^" first for those not in it, "]" first for
// itself), and "\" before any byte for that byte itself. None of them
// matches a "/": "*" stays inside one name of a path. Bytes are compared as
// they are, so that a UTF-8 name matches its own bytes; "?" and a set then
// take one byte of a character of several.

#ifndef ENCRYPTION_CLI_GLOB_H_
#define ENCRYPTION_CLI_GLOB_H_

#include <string_view>

// Whether the whole of |text| matches |pattern|. A pattern that is not well
// formed (a "[" never closed, a "\" at the end) takes those bytes as
// themselves.
bool GlobMatches(std::string_view pattern, std::string_view text);

#endif  // ENCRYPTION_CLI_GLOB_H_
