// sfxpostlink LHA|RAR LINKED FINAL: turns a linked stub into the finished one.
//
// - drops the trailing zero bytes of the last section in the file (the uninitialised storage
//   the linker writes out behind the initialised data) from the file: the loader fills a
//   section's memory behind its file bytes with zeros, so the program is the same;
// - pads the file with zero bytes to a multiple of 512, so that an LHA archive appended to it
//   begins on a 512-byte boundary and a RAR marker begins on a word boundary;
// - RAR: writes "RSFX" into the MS-DOS header's reserved words at offset 28;
// - sets the fix-up word (found by its placeholder) so that the self-check comes out to zero:
//   LHA: the XOR of all little-endian 32-bit words of the file is 0;
//   RAR: the seed XOR all words XOR the 7 marker bytes at the file's end is 0;
//   both leaving out the PE checksum and the certificate-table entry, which signing rewrites;
// - refuses a stub in which the archive search could stop early: an LHA header candidate on a
//   512-byte boundary (dashes at +2 and +6), or the complete RAR marker.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "shell/self_check.h"

namespace {

const uint8_t kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr size_t kStubAlignment = 512;

uint32_t wordAt(const std::vector<uint8_t>& data, size_t offset) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4 && offset + i < data.size(); i++) word |= uint32_t(data[offset + i]) << (8 * i);
  return word;
}

void putWord(std::vector<uint8_t>& data, size_t offset, uint32_t word) {
  for (size_t i = 0; i < 4; i++) data[offset + i] = uint8_t(word >> (8 * i));
}

// XOR of the little-endian words of data, a last partial word padded with zero bytes.
uint32_t xorOfWords(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  for (size_t offset = 0; offset < data.size(); offset += 4) sum ^= wordAt(data, offset);
  return sum;
}

// The same XOR without the bytes that signing rewrites, as the stubs compute it.
uint32_t xorOfCheckedBytes(const std::vector<uint8_t>& stub) {
  uint32_t peOffset = wordAt(stub, kPeOffsetField);
  uint32_t sum = 0;
  for (size_t offset = 0; offset < stub.size(); offset++) {
    if (!signingRewrites(uint32_t(offset), peOffset)) sum ^= uint32_t(stub[offset]) << (8 * (offset & 3));
  }
  return sum;
}

// What the RAR marker contributes when it follows a stub whose length is a multiple of 4.
uint32_t rarMarkerWords() {
  std::vector<uint8_t> marker(kRarMarker, kRarMarker + 7);
  return xorOfWords(marker);
}

bool fail(const std::string& text) {
  std::fprintf(stderr, "sfxpostlink: %s\n", text.c_str());
  return false;
}

bool findFixupWord(const std::vector<uint8_t>& stub, size_t* offset) {
  size_t found = 0;
  for (size_t at = 0; at + 4 <= stub.size(); at += 4) {
    if (wordAt(stub, at) != kFixupPlaceholder) continue;
    *offset = at;
    found++;
  }
  if (found == 1) return true;
  return fail(found == 0 ? "no fix-up word in the stub" : "the fix-up placeholder occurs more than once");
}

bool checkSearchStopsBehindStub(const std::vector<uint8_t>& stub, bool rar) {
  if (rar) {
    for (size_t at = 0; at + 7 <= stub.size(); at++) {
      if (std::memcmp(&stub[at], kRarMarker, 7) == 0) return fail("the stub contains the RAR marker");
    }
    return true;
  }
  for (size_t at = 0; at + 7 <= stub.size(); at += kStubAlignment) {
    if (stub[at + 2] == '-' && stub[at + 6] == '-') return fail("an LHA header candidate inside the stub");
  }
  return true;
}

uint16_t halfAt(const std::vector<uint8_t>& data, size_t offset) { return uint16_t(wordAt(data, offset)); }

// Cuts the zero bytes at the end of the section whose file bytes end the file. A file without a
// PE header (the tests' made-up stubs) is left as it is.
bool trimLastSection(std::vector<uint8_t>& stub) {
  size_t pe = wordAt(stub, kPeOffsetField);
  if (pe > stub.size() || stub.size() - pe < 24 || wordAt(stub, pe) != 0x00004550u) return true;
  size_t sections = pe + 24 + halfAt(stub, pe + 20);
  size_t last = 0;
  for (size_t i = 0; i < halfAt(stub, pe + 6); i++) {
    size_t header = sections + 40 * i;
    if (header + 40 > stub.size()) return fail("the section table runs past the end of the file");
    if (wordAt(stub, header + 20) + size_t(wordAt(stub, header + 16)) == stub.size()) last = header;
  }
  if (last == 0) return true;
  size_t start = wordAt(stub, last + 20);
  size_t end = stub.size();
  while (end > start && stub[end - 1] == 0) end--;
  size_t kept = (end - start + kStubAlignment - 1) / kStubAlignment * kStubAlignment;
  putWord(stub, last + 16, uint32_t(kept));
  stub.resize(start + kept);
  return true;
}

bool finishStub(std::vector<uint8_t>& stub, bool rar) {
  if (stub.size() < 64 || stub[0] != 'M' || stub[1] != 'Z') return fail("not an MS-DOS/PE program");
  if (!trimLastSection(stub)) return false;
  stub.resize((stub.size() + kStubAlignment - 1) / kStubAlignment * kStubAlignment, 0);
  if (rar) std::memcpy(&stub[kStubTagOffset], "RSFX", 4);
  size_t fixup = 0;
  if (!findFixupWord(stub, &fixup)) return false;
  if (!checkSearchStopsBehindStub(stub, rar)) return false;
  for (uint32_t i = 0; i < 4; i++) {
    if (signingRewrites(uint32_t(fixup) + i, wordAt(stub, kPeOffsetField))) {
      return fail("the fix-up word lies in a field that signing rewrites");
    }
  }
  putWord(stub, fixup, 0);
  uint32_t rest = xorOfCheckedBytes(stub);
  if (rar) rest ^= kRarSelfCheckSeed ^ rarMarkerWords();
  putWord(stub, fixup, rest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "LHA" && std::string(argv[1]) != "RAR")) {
    std::fprintf(stderr, "usage: sfxpostlink LHA|RAR LINKED FINAL\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    fail(std::string("cannot read ") + argv[2]);
    return 1;
  }
  std::vector<uint8_t> stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!finishStub(stub, std::string(argv[1]) == "RAR")) return 1;
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stub.data()), std::streamsize(stub.size()));
  if (!out.flush()) {
    fail(std::string("cannot write ") + argv[3]);
    return 1;
  }
  return 0;
}
