/*
 * Makes the help paragraphs that quote a limit. They are functions, not constants like the
 * header's other texts, because the number is turned into text at each call and set between two
 * literals. Nothing is kept between calls.
 */
#include "cli/help_text.h"

#include "cli/counted.h"
#include "cli/operations.h"
#include "cli/walk.h"

// The exit status told at the end works out as 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for
// SIGTERM.
std::string WriteHelp() {
  return std::string(
      "SOURCE - reads standard input and DESTINATION - writes standard output (never a\n"
      "terminal, for sealed bytes); a pipe or a device named as either is read or written the\n"
      "same way. A stream is read whole before anything is written, and nothing is written\n"
      "when it is refused.\n"
      "An existing DESTINATION, a link included, is kept without --force; with it, a link is\n"
      "followed and the file it leads to replaced. With --out, nothing is written outside\n"
      "FOLDER: no link inside it is followed, and a link or a file where a folder is needed,\n"
      "or a destination that is a link, is refused. A link found in a folder walked is\n"
      "refused (--follow-links takes the file it leads to); a link to a folder is never\n"
      "walked, nor a folder more than " +
      std::to_string(kDeepestFolder) +
      " levels deep. Paths named on the command line,\n"
      "FOLDER among them, are followed.\n"
      "On SIGINT, SIGTERM or SIGHUP the files in hand are finished, the run stops and tells\n"
      "what it did, and the exit status is 128 + the signal's number.\n");
}

// Ends with a blank line, as kOpenHelp does, so that another paragraph can follow.
std::string SealHelp() {
  return std::string(
      "Seals SOURCE into DESTINATION under the key. With --out, seals every PATH, and every\n"
      "file in the folders among them, into FOLDER: a file to FOLDER/NAME, a file in a folder\n"
      "to FOLDER/FOLDER-NAME/PATH-INSIDE, creating folders as needed.\n"
      "A source may hold at most " +
      Grouped(kLargestSource) +
      " bytes: the programs that open sealed files take no\n"
      "larger one.\n\n");
}

// Takes its depth from kDeepestFolder as WriteHelp does, but the rule on links is worded in both
// texts, so a change to it must be made twice.
std::string VerifyHelp() {
  return std::string(
      "Tells for each file, and for every file in the folders among the PATHs, whether it\n"
      "opens under the key and to how many bytes; - alone checks standard input. Writes\n"
      "nothing. A link found in a folder walked is refused, a link to a folder never walked,\n"
      "nor a folder more than " +
      std::to_string(kDeepestFolder) + " levels deep.\n");
}
