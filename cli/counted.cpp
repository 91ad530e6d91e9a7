/*
 * Writes counts for people to read, with commas placed from the right.
 */
#include "cli/counted.h"

std::string Grouped(uintmax_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 10207, three digits remain at i = 2, which gives "10,207"; i > 0 prevents a leading
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Counted(uintmax_t n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}
