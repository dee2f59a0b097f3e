// The decoders of the compressing LHA methods. Each starts the window with the member's
// unpacked size, presets the window, produces the output and never returns: the window's
// final check or an error ends it through the abort escape.
#pragma once
#include <stdint.h>

// lh4, lh5 (largePositions 0) and lh6 (largePositions 1).
[[noreturn]] void decodeLhStatic(int32_t unpackedSize, int largePositions);
[[noreturn]] void decodeLh1(int32_t unpackedSize);
[[noreturn]] void decodeLzs(int32_t unpackedSize);
[[noreturn]] void decodeLz5(int32_t unpackedSize);
