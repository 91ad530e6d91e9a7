// Numbers as the command writes them: thousands grouped, and with the noun
// that counts them.

#ifndef ENCRYPTION_CLI_COUNTED_H_
#define ENCRYPTION_CLI_COUNTED_H_

#include <cstdint>
#include <string>

// |n| with its thousands separated by commas: 10,207.
std::string Grouped(uintmax_t n);

// |n| and the noun that counts it, |one| or |many| as |n| asks: "1 file",
// "10,207 bytes".
std::string Counted(uintmax_t n, const char* one, const char* many);

#endif  // ENCRYPTION_CLI_COUNTED_H_
