// The block operations the compiler emits calls to for struct copies, zeroing and loops it
// recognises (a byte-counting loop becomes strlen). There is no
// C runtime in the stubs, so they are defined here. String instructions keep them small; a
// plain loop would be turned back into a call to the function itself by the optimiser.
#include <stddef.h>

extern "C" void* memcpy(void* target, const void* source, size_t count) {
  void* to = target;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
  return target;
}

extern "C" void* memmove(void* target, const void* source, size_t count) {
  if (target <= source || static_cast<const char*>(source) + count <= target) {
    return memcpy(target, source, count);
  }
  // Overlap with the target above the source: copy backwards from the last byte.
  char* to = static_cast<char*>(target) + count - 1;
  const char* from = static_cast<const char*>(source) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return target;
}

extern "C" void* memset(void* target, int value, size_t count) {
  void* to = target;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return target;
}

extern "C" size_t strlen(const char* text) {
  const char* at = text;
  size_t count = ~size_t(0);
  asm volatile("repne scasb" : "+D"(at), "+c"(count) : "a"(0) : "memory");
  return ~count - 1;
}
