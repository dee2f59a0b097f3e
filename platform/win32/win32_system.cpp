// Directories, free space, text and memory through the Win32 API.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include "platform/platform.h"

int sysGetCurrentDirectory(char* path, int capacity) {
  // A result above capacity means the path did not fit and is the size needed, terminator
  // included; 0 means failure.
  return static_cast<int>(GetCurrentDirectoryA(capacity, path));
}

int sysSetCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }

int sysCreateDirectory(const char* path) { return CreateDirectoryA(path, 0) != 0; }

int sysFullPath(const char* text, char* path, int capacity) {
  char* filePart = 0;
  return static_cast<int>(GetFullPathNameA(text, capacity, path, &filePart));
}

int sysDiskFree(uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters) {
  DWORD perCluster = 0;
  DWORD perSector = 0;
  DWORD free = 0;
  DWORD total = 0;
  // The null root selects the current directory's drive; on failure the outputs stay unwritten.
  if (!GetDiskFreeSpaceA(0, &perCluster, &perSector, &free, &total)) return 0;
  *sectorsPerCluster = perCluster;
  *bytesPerSector = perSector;
  *freeClusters = free;
  return 1;
}

// Converts in place by count, so a zero byte does not end it.
void sysOemToAnsi(char* text, int32_t length) { OemToCharBuffA(text, text, length); }

int sysEqualIgnoringCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// GMEM_FIXED makes the returned handle the pointer itself, which sysRelease can hand to
// GlobalFree; the memory is not zeroed.
void* sysAllocate(int32_t size) { return GlobalAlloc(GMEM_FIXED, size); }

void sysRelease(void* block) { GlobalFree(block); }
