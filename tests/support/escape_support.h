// Running test code the way a decoder runs: with decoding active, under the escape.
#pragma once
#include <stdint.h>
#include "shell/abort.h"
#include "shell/run_state.h"

// Runs body with decoding active under the escape; the code it raised, or 0 if it returned.
template <class Body>
int32_t runEscaping(Body body) {
  runState.decodingActive = 1;
  int32_t code = abortMark(abortFrame);
  if (code == 0) body();
  runState.decodingActive = 0;
  return code;
}
