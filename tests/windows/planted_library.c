/* A library named Encryption.dll that the command must never load: the
   Windows cases of the command's tests (cli_windows_test.cpp) plant it in the
   current folder and in a folder of the PATH. Should any process load it, it
   leaves planted-library-loaded in its current folder and ends that process
   at once with status 86. */

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE marker = CreateFileW(L"planted-library-loaded", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    TerminateProcess(GetCurrentProcess(), 86);
  }
  return TRUE;
}
