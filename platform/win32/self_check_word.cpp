// The self-check fix-up word. Nothing reads it: the post-link tool overwrites the placeholder
// so that the stub's XOR self-check comes out to zero. The linker keeps it as an undefined root.
#include <stdint.h>
#include "shell/self_check.h"

extern "C" {
volatile uint32_t selfCheckFixup = kFixupPlaceholder;
}
