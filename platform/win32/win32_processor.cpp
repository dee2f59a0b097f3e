// Whether the vector unit may be used (the CRCs' carry-less folds, the multimedia error sums).
// The system must save the XMM registers on every task switch, or the first SSE instruction
// faults: the NT family does from Windows 2000 (5.0) on, Windows 95 and NT 4 do not. Of the 9x
// family (high bit of the version set) none is relied on, and neither is the presence of
// IsProcessorFeaturePresent: emulators that report an old version may still export it. A system
// that claims an older version than it is only loses speed. A 386 or early 486 has no CPUID:
// __get_cpuid toggles EFLAGS' ID bit first.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <cpuid.h>
#include "platform/platform.h"

int sysVectorUnit() {
  DWORD version = GetVersion();
  if ((version & 0x80000000u) != 0 || LOBYTE(version) < 5) return 0;
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2);
}

// The folds run on SSE2 registers, so they need the vector unit first; CPUID is then there.
int sysCrcFolding() {
  if (!sysVectorUnit()) return kFoldByTable;
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  return (c & bit_PCLMUL) ? kFoldLanes : kFoldByTable;
}
