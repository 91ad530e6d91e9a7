/* Opens a file that the encryption command sealed (the README's quick start),
 * as a program that ships sealed files does: file to file, then in memory. */
#include <stdio.h>

#include "encryption.h"

int main(void) {
  uint8_t probe[16];
  if (Encrypt(NULL, probe, 0) < 0) { /* 16 with a key, -1 without */
    fputs("no key: set ENCRYPTION_KEY_FILE before the program starts\n", stderr);
    return 1;
  }
  /* Paths are NUL-terminated UTF-16: char16_t. */
  if (PDecryptFile(u"sealed/assets/level1.txt", u"level1.txt") != 1) return 1;

  static uint8_t sealed[10224], data[10224];
  FILE* file = fopen("sealed/assets/level1.txt", "rb");
  if (file == NULL) return 1;
  const size_t size = fread(sealed, 1, sizeof sealed, file);
  fclose(file);
  const int32_t n = Decrypt(sealed, data, (int32_t)size); /* the source's length */
  if (n < 0) return 1; /* not a sealed file for this key, or damaged */
  fwrite(data, 1, (size_t)n, stdout);
  return 0;
}
