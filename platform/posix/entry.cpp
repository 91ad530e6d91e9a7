// The arguments of a POSIX program are bytes already, UTF-8 where names are.

#include "platform/entry.h"

int main(int argc, char** argv) {
  return ProgramMain(argc, argv);
}
