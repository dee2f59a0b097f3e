// The one non-local escape out of member decoding.
//
// The member decoder marks the escape point once per member with abortMark; anything below it
// ends the member with abortRaise(code), which resumes at the mark with that code. Nothing on
// the decoding path owns a resource, so no clean-up is skipped by the jump.
#pragma once
#include <stdint.h>
#include "settings.h"

#ifdef _WIN32
// No C runtime on Windows: the compiler's own setjmp pair needs nothing from a library.
typedef void* AbortContext[5];
#define SFX_SAVE_CONTEXT(context) __builtin_setjmp(context)
#else
#include <setjmp.h>
typedef jmp_buf AbortContext;
#define SFX_SAVE_CONTEXT(context) setjmp(context)
#endif

// Result codes of a member's decoding; 0 is the mark itself.
enum AbortCode : int32_t {
  MemberDone = 1,              // output complete and packed data passed the end check
  Encrypted = -1,              // member is encrypted (raised only by the RAR stub)
  WriteFailed = -2,            // writing the output file or setting its time failed
  Corrupt = -3,                // archive data damaged or unreadable
  Cancelled = kCancelledCode,  // user confirmed cancellation during decoding
#if SFX_RAR
  OutputFilled = -4,  // unpacked size produced without the end check (format 2.0 keeps state)
#endif
};

struct AbortFrame {
  AbortContext context;  // saved execution context of the escape point
  int32_t code;          // code being delivered to the escape point
};

extern AbortFrame abortFrame;

// abortMark(frame) yields 0 when the point is recorded and the raised code (never 0) each time
// the escape is taken. It must be a macro: the saved context belongs to the caller's frame.
#define abortMark(frame) (SFX_SAVE_CONTEXT((frame).context) ? (frame).code : 0)

// Resumes at the escape point of frame with code; 0 arrives as MemberDone.
[[noreturn]] void abortRaise(AbortFrame& frame, int32_t code);
