// Prints the sizes that the file loader sets to files, as "NAME BYTES"
// lines, so that scripts take them from tool/sealed_file.h rather than
// repeat them:
//   largest_round_trip_source  the largest source that seals into a file that opens
//   largest_loaded_file        the largest file that the loader takes

#include <cstdio>

#include "tool/sealed_file.h"

int main() {
  std::printf("largest_round_trip_source %d\n", static_cast<int>(kLargestRoundTripSource));
  std::printf("largest_loaded_file %d\n", static_cast<int>(kLargestLoadedFile));
  return 0;
}
