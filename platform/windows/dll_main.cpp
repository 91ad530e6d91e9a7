// The library's entry point on Windows.
//
// Start-up and teardown are the C++ runtime's: the runtime's own entry point
// runs the library's load-time initialisers, in order, on the process-attach
// notification, before it calls this function, and runs the exit list, in
// reverse, on process-detach after it. Thread notifications run nothing of
// the library's own, so they are turned off.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
