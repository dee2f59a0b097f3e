// Hand-built packed streams: bits written as text ("0101 1"; spaces ignored) so that each field
// of a stream reads as it is written down beside its comment, packed most significant bit first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BitText {
  std::string bits;
  void put(const std::string& text) {
    for (char c : text) {
      if (c == '0' || c == '1') bits += c;
    }
  }
  void repeat(const std::string& text, int times) {
    for (int i = 0; i < times; i++) put(text);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
      if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    return out;
  }
};
