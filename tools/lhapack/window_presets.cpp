// What the reader's window holds in front of a member, as far back as the method reaches.
#include "lha_encoders.h"
#include "lha_format.h"

namespace {

using namespace lha;

constexpr size_t kLh1Preset = 4036;  // lh1 presets only the last 4,036 of its 4,096 bytes

// The 4,096 bytes in front of an lz5 member: 18 spaces, 13 of each byte value, the byte values
// up and down, 128 zeros, 110 spaces.
std::vector<uint8_t> lz5Pattern() {
  std::vector<uint8_t> p(18, ' ');
  for (int v = 0; v < 256; ++v) p.insert(p.end(), 13, static_cast<uint8_t>(v));
  for (int v = 0; v < 256; ++v) p.push_back(static_cast<uint8_t>(v));
  for (int v = 255; v >= 0; --v) p.push_back(static_cast<uint8_t>(v));
  p.insert(p.end(), 128, 0);
  p.insert(p.end(), 110, ' ');
  return p;
}

}  // namespace

std::vector<uint8_t> presetHistory(LhaMethod method, int window) {
  switch (method) {
    case LhaMethod::Lh4:
    case LhaMethod::Lh5:
    case LhaMethod::Lh6:
      return std::vector<uint8_t>(static_cast<size_t>(window), ' ');
    case LhaMethod::Lh1:
      return std::vector<uint8_t>(kLh1Preset, ' ');
    case LhaMethod::Lzs:
      return std::vector<uint8_t>(kLzsRing - 1, ' ');
    case LhaMethod::Lz5: {
      std::vector<uint8_t> p = lz5Pattern();
      return std::vector<uint8_t>(p.end() - (kLz5Ring - 1), p.end());
    }
    case LhaMethod::Lh0:
    case LhaMethod::Lz4:
      break;
  }
  return {};
}
