// Files through the Win32 API: the own module file, output files, attributes and file times.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include "platform/platform.h"

static SysFile fileOrNone(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? 0 : handle; }

int sysModulePath(char* path, int capacity) {
  return static_cast<int>(GetModuleFileNameA(0, path, capacity));
}

SysFile sysOpenForReading(const char* path) {
  return fileOrNone(
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
}

int32_t sysFileSize(SysFile file) {
  DWORD size = GetFileSize(file, 0);
  return size == INVALID_FILE_SIZE ? -1 : static_cast<int32_t>(size);
}

int sysReadExactly(SysFile file, void* data, int32_t count) {
  DWORD done = 0;
  if (!ReadFile(file, data, count, &done, 0)) return 0;
  return done == static_cast<DWORD>(count);
}

int sysSeek(SysFile file, int32_t distance, int origin) {
  return SetFilePointer(file, distance, 0, origin) != INVALID_SET_FILE_POINTER;
}

int sysCloseFile(SysFile file) { return CloseHandle(file) != 0; }

SysFile sysCreateOutput(const char* path, int disposition) {
  return fileOrNone(CreateFileA(path, GENERIC_WRITE, 0, 0, disposition, FILE_ATTRIBUTE_NORMAL, 0));
}

int sysWriteAll(SysFile file, const void* data, int32_t count) {
  DWORD done = 0;
  if (!WriteFile(file, data, count, &done, 0)) return 0;
  return done == static_cast<DWORD>(count);
}

int sysDeleteFile(const char* path) { return DeleteFileA(path) != 0; }

uint32_t sysGetAttributes(const char* path) { return GetFileAttributesA(path); }

int sysSetAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

// Only SetFileTime's failure counts (a write error of the member).
int sysSetFileTimeDos(SysFile file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME local;
  FILETIME universal;
  // An invalid MS-DOS date (old archives carry them) leaves the file's time as it is rather
  // than setting whatever the failed conversion left behind.
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return 1;
  LocalFileTimeToFileTime(&local, &universal);
  return SetFileTime(file, 0, 0, &universal) != 0;
}

int sysUnixTimeToDos(uint32_t unixTime, uint16_t* dosDate, uint16_t* dosTime) {
  // File times count 100-nanosecond steps from 1601-01-01 UTC; 1970-01-01 is this one.
  constexpr uint64_t kUnixEpochTicks = 116444736000000000u;
  uint64_t ticks = kUnixEpochTicks + static_cast<uint64_t>(unixTime) * 10000000u;
  FILETIME universal = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local;
  if (!FileTimeToLocalFileTime(&universal, &local)) return 0;
  return FileTimeToDosDateTime(&local, dosDate, dosTime) != 0;
}
