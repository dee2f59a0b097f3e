// The compile-time differences between the two stubs inside the shared shell.
// SFX_RAR is 1 for the RAR stub's build of the shell and 0 for the LHA stub's.
#pragma once
#include <stdint.h>

#ifndef SFX_RAR
#error "SFX_RAR must be defined as 0 (LHA stub) or 1 (RAR stub)"
#endif

#if SFX_RAR
constexpr int32_t kCancelledCode = -5;  // -4 is OutputFilled in this stub
#else
constexpr int32_t kCancelledCode = -4;
#endif

// The RAR block walk must know how many zero bytes of alignment precede a signed file's
// certificate table; LHA headers already end the archive at a zero byte or with fewer than 21
// bytes left, so the LHA stub does not count them.
constexpr bool kCountsAlignment = SFX_RAR;
