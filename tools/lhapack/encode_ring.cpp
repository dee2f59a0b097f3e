// lzs and lz5: LZ77 without entropy coding; a match names an absolute ring position. The
// member's first byte sits at ring position kLzsStart or kLz5Start, so the ring offset of a
// match is (output offset - distance + start) modulo the ring size.
//
// lzs: per item a flag bit; 1 + 8-bit literal, or 0 + 11-bit offset + 4-bit (length - 2).
// lz5: a flag byte before every eight items, lowest bit first, 1 for a literal; a literal is
//      one byte, a match two: the offset's low 8 bits, then its high 4 bits over length - 3.
#include "tools/common/bit_writer.h"
#include "lha_encoders.h"
#include "lha_format.h"

namespace {

using namespace lha;

uint32_t ringOffset(size_t outputOffset, uint32_t distance, int start, int ring) {
  return static_cast<uint32_t>((outputOffset + start - distance) & (ring - 1));
}

}  // namespace

void encodeLzs(const MemberInput& in, int effort, std::vector<uint8_t>& out) {
  std::vector<LzToken> tokens;
  parseLz(in, matchSettingsFor(kLzsRing - 1, kLzsMinMatch, kLzsMaxMatch, effort), tokens);
  BitWriter w;
  startBitWriter(w, out);
  size_t position = 0;
  for (const LzToken& t : tokens) {
    if (!t.length) {
      putBits(w, 9, 0x100u | t.literal);
      ++position;
      continue;
    }
    putBits(w, 1, 0);
    putBits(w, 11, ringOffset(position, t.distance, kLzsStart, kLzsRing));
    putBits(w, 4, static_cast<uint32_t>(t.length - kLzsMinMatch));
    position += t.length;
  }
  finishBits(w);
}

void encodeLz5(const MemberInput& in, int effort, std::vector<uint8_t>& out) {
  std::vector<LzToken> tokens;
  parseLz(in, matchSettingsFor(kLz5Ring - 1, kLz5MinMatch, kLz5MaxMatch, effort), tokens);
  size_t position = 0;
  size_t flagAt = 0;  // index in out of the current flag byte
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i % 8 == 0) {
      flagAt = out.size();
      out.push_back(0);
    }
    const LzToken& t = tokens[i];
    if (!t.length) {
      out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << (i % 8)));
      out.push_back(static_cast<uint8_t>(t.literal));
      ++position;
      continue;
    }
    uint32_t offset = ringOffset(position, t.distance, kLz5Start, kLz5Ring);
    out.push_back(static_cast<uint8_t>(offset & 0xFF));
    out.push_back(static_cast<uint8_t>(((offset >> 8) << 4) | (t.length - kLz5MinMatch)));
    position += t.length;
  }
}
