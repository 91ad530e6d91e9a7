// The command's entry on Windows: wmain (linked with -municode), whose
// arguments are UTF-16 as the system keeps them, every name that a console
// or Explorer can give among them; they go to the program as UTF-8.

#include "platform/entry.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/utf16.h"

int wmain(int argc, wchar_t** argv) {
  // Libraries load from the system's own folder alone from now on, unless a
  // load names its own folders (the command's library loads by its full
  // path): never from the current folder or PATH, where a planted one
  // would run.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(platform::Utf8Of(argv[i]));
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return ProgramMain(argc, pointers.data());
}
