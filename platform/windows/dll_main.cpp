// The library's entry point on Windows.
//
// Start-up and teardown are the C++ runtime's: the runtime's own entry point
// runs the library's load-time initialisers, in order, on the process-attach
// notification, before it calls this function, and runs the exit list, in
// reverse, on process-detach after it. This function itself does nothing, so
// thread notifications run nothing of the library's own.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
