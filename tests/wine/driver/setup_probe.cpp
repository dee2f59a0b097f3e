// setupprobe.exe: stands in for an extracted SETUP.EXE. When started it writes its current
// directory and its command line, one per line, to setup-started.txt in its current directory.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
  const char* commandLine = GetCommandLineA();
  HANDLE file =
      CreateFileA("setup-started.txt", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD done = 0;
  WriteFile(file, directory, length, &done, 0);
  WriteFile(file, "\n", 1, &done, 0);
  WriteFile(file, commandLine, lstrlenA(commandLine), &done, 0);
  WriteFile(file, "\n", 1, &done, 0);
  CloseHandle(file);
  return 0;
}
