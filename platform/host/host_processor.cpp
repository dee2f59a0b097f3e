// The processor's vector unit and carry-less multiplies. Linux saves every vector register it
// enables, and the compiler's check of AVX2 includes the system's consent (XGETBV).
#include "host_control.h"

int sysVectorUnit() {
#if defined(__x86_64__) || defined(__i386__)
  return hostControl.vectorUnit && __builtin_cpu_supports("sse2") ? 1 : 0;
#else
  return 0;
#endif
}

int sysCrcFolding() {
  int level = kFoldByTable;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2")) level = kFoldLanes;
#endif
#if defined(__x86_64__)
  if (level == kFoldLanes && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq")) {
    level = kFoldWide;
  }
#endif
  return level < hostControl.crcFoldingAtMost ? level : hostControl.crcFoldingAtMost;
}
