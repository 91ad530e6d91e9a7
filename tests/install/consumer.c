/* A C program that uses the installed library: it seals and opens a buffer
 * and a file, and says whether everything came back. */
#include <encryption.h>
#include <stdio.h>
#include <string.h>
#include <uchar.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char message[] = "sealed by a C program";
  uint8_t sealed[64], opened[64];
  const int32_t n = (int32_t)strlen(message);
  if (Encrypt((const uint8_t*)message, sealed, n) != 16 * ((n + 31) / 16)) return 1;
  if (Decrypt(sealed, opened, 16 * ((n + 31) / 16)) != n - 1) return 1;
  if (memcmp(opened, message, (size_t)n) != 0) return 1;

  /* The two paths, given as ASCII, widened to UTF-16. */
  char16_t source[512], destination[512];
  size_t i;
  for (i = 0; argv[1][i] != '\0' && i < 511; ++i) source[i] = (char16_t)argv[1][i];
  source[i] = 0;
  for (i = 0; argv[2][i] != '\0' && i < 511; ++i) destination[i] = (char16_t)argv[2][i];
  destination[i] = 0;
  /* Sealed into the destination, then opened beside it, into DESTINATION.opened. */
  char16_t opened_path[520];
  for (i = 0; destination[i] != 0; ++i) opened_path[i] = destination[i];
  const char16_t suffix[] = u".opened";
  for (size_t k = 0; k < sizeof suffix / sizeof suffix[0]; ++k) opened_path[i + k] = suffix[k];
  if (PEncryptFile(source, destination) != 1) return 1;
  if (PDecryptFile(destination, opened_path) != 1) return 1;
  puts("C consumer: buffer and file sealed and opened");
  return 0;
}
