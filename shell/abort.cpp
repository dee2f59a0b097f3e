/*
 * Puts the code into the frame, then jumps back to its mark.
 */
#include "abort.h"

AbortFrame abortFrame;

void abortRaise(AbortFrame& frame, int32_t code) {
  frame.code = code == 0 ? MemberDone : code;
#ifdef _WIN32
  __builtin_longjmp(frame.context, 1);
#else
  longjmp(frame.context, 1);
#endif
}
