// Helpers of the LHA stub's tests: the stub to put in front, self-extractor files, running the
// Linux runner, CRC-16, and a most-significant-bit-first writer for hand-built streams.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "support/test_support.h"
#include "tools/common/bit_writer.h"

// The Windows stub if it has been built, else 512 zero bytes (whose XOR is 0); says which.
const std::vector<uint8_t>& testStub();
// The stub padded with zeros to a multiple of 512, then the archive.
std::vector<uint8_t> sfxImage(const std::vector<uint8_t>& archive);
// Writes the self-extractor file and runs build/host/lhasfx on it into dir/out.
ProcessResult runSfx(const TempDir& dir, const std::vector<uint8_t>& image, const std::string& answers = "");

uint16_t crc16Arc(const std::vector<uint8_t>& data);

// The lines of the runner's message boxes, "CAPTION: TEXT".
std::vector<std::string> boxLines(const ProcessResult& result);

extern const char kArchiveCorrupt[];  // "Fehler: Das Archiv ist beschädigt."
extern const char kStubDamaged[];     // "Fehler: Der Selbstentpacker ist beschädigt."
extern const char kNotFound[];        // "Fehler: LHA-Archiv nicht gefunden."
extern const char kUnsupported[];     // "Fehler: Version nicht unterstützt."
extern const char kStopQuestion[];    // "Warnung: Soll das Entpacken ganz abgebrochen werden?"

// A hand-built stream: the tools' bit writer over its own bytes.
struct StreamBits {
  std::vector<uint8_t> bytes;
  BitWriter w;
  StreamBits() { startBitWriter(w, bytes); }
  StreamBits(const StreamBits&) = delete;  // w points into bytes
  StreamBits& operator=(const StreamBits&) = delete;
  void put(int n, uint32_t value) { putBits(w, n, value); }  // n <= 32, most significant first
  std::vector<uint8_t> finish() {                            // pads the last byte with zero bits
    finishBits(w);
    return bytes;
  }
};

// A level-0 member header (with data CRC when crc >= 0) followed by packed.
std::vector<uint8_t> levelZeroMember(const std::string& method, const std::string& name,
                                     const std::vector<uint8_t>& packed, uint32_t unpackedSize, int crc,
                                     uint8_t attribute = 0x20, uint32_t dosTime = 0x00210000);
