#pragma once
// Carry-less folding of a reflected CRC over whole 16-byte lanes, for the CRC-16 of LHA and the
// CRC-32 of RAR on x86 processors that have the instruction (each caller asks the platform once
// per run). A lane moved forward is multiplied by a constant pair, x^n mod the caller's
// polynomial for its low and high half, bit-reflected and shifted left by one (each caller
// states its n). Folding keeps the remainder, so the lane returned, run through the caller's
// byte table from a zero register, gives the register after the lanes. In 32-bit code only the
// folding functions may use the instructions: the rest runs on any 386.
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

__attribute__((target("pclmul,sse2"))) static inline __m128i foldLane(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

__attribute__((target("sse2"))) static inline __m128i loadLane(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds x0, the lane before data, over the count / 16 whole lanes of data.
__attribute__((target("pclmul,sse2"))) static inline __m128i foldLanesAfter(__m128i x0, const unsigned char* data,
                                                                            int32_t count, __m128i ahead16) {
  for (; count >= 16; data += 16, count -= 16) x0 = _mm_xor_si128(foldLane(x0, ahead16), loadLane(data));
  return x0;
}

// The lane that the count / 32 whole pairs of lanes of data (count >= 32) fold into, register r
// taken in with the first: two lanes, each moved 32 bytes ahead per step, then folded into one.
// Both stubs' fold; the caller takes the last count % 32 bytes by table, which saves the
// odd lane's step (32 bytes of code). Measured in the stub build (i386 options) on 64 KB
// blocks: 0.91 clock ticks per byte by table, 0.36 with one lane, 0.28-0.34 with two and
// 0.27-0.33 with four (eight XMM registers only). For LHA, on the stored benchmark
// archive: 47 -> 30 M user cycles against one lane, for 48 bytes of lhasfx.exe (four lanes:
// 37 M, 272 bytes; written as compactly as this one, 30 M for 96 bytes more: both likely
// bound by the multiplier's throughput). The pairs' end is set before the loop: otherwise
// the compiler recomputes it after the loop in 30 bytes.
__attribute__((target("pclmul,sse2"))) static inline __m128i foldTwoLanes(uint32_t r,
                                                                          const unsigned char* data,
                                                                          int32_t count, __m128i ahead32,
                                                                          __m128i ahead16) {
  const unsigned char* pairsEnd = data + (count & ~31);
  __m128i x0 = _mm_xor_si128(loadLane(data), _mm_cvtsi32_si128(int(r)));
  __m128i x1 = loadLane(data + 16);
  for (data += 32; data < pairsEnd; data += 32) {
    x0 = _mm_xor_si128(foldLane(x0, ahead32), loadLane(data));
    x1 = _mm_xor_si128(foldLane(x1, ahead32), loadLane(data + 16));
  }
  return _mm_xor_si128(foldLane(x0, ahead16), x1);
}

// The lane that the count / 16 whole lanes of data (count >= 64) fold into, register r taken in
// with the first: four lanes, each moved 64 bytes ahead per step, then folded into one.
__attribute__((target("pclmul,sse2"))) static inline __m128i foldLanes(uint32_t r, const unsigned char* data,
                                                                      int32_t count, __m128i ahead64,
                                                                      __m128i ahead16) {
  __m128i x0 = _mm_xor_si128(loadLane(data), _mm_cvtsi32_si128(int(r)));
  __m128i x1 = loadLane(data + 16);
  __m128i x2 = loadLane(data + 32);
  __m128i x3 = loadLane(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    x0 = _mm_xor_si128(foldLane(x0, ahead64), loadLane(data));
    x1 = _mm_xor_si128(foldLane(x1, ahead64), loadLane(data + 16));
    x2 = _mm_xor_si128(foldLane(x2, ahead64), loadLane(data + 32));
    x3 = _mm_xor_si128(foldLane(x3, ahead64), loadLane(data + 48));
  }
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x1);
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x2);
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x3);
  return foldLanesAfter(x0, data, count, ahead16);
}
#endif
