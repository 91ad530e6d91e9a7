// The program's entry: the system's own (main on POSIX systems, wmain on
// Windows, in platform/*/entry.cpp) hands the arguments to the program as
// UTF-8, whatever form the system gave them in.

#ifndef ENCRYPTION_PLATFORM_ENTRY_H_
#define ENCRYPTION_PLATFORM_ENTRY_H_

// Defined by the program: runs it with |argc| arguments, each UTF-8 and
// NUL-terminated, |argv[0]| the program's own name, and returns its exit
// status.
int ProgramMain(int argc, char** argv);

#endif  // ENCRYPTION_PLATFORM_ENTRY_H_
