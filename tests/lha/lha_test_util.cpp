/*
 * Puts hand-made archives behind the Windows stub, runs the host runner on the result and picks
 * the message-box lines out of its error output. A test builds a member with levelZeroMember,
 * passes it to sfxImage and hands that image to runSfx, whose result boxLines filters. The stub
 * bytes are loaded once per process and kept in a static that sfxImage copies.
 */
#include "lha_test_util.h"
#include <cstdio>
#include <sstream>

const char kArchiveCorrupt[] = "Fehler: Das Archiv ist beschädigt.";
const char kStubDamaged[] = "Fehler: Der Selbstentpacker ist beschädigt.";
const char kNotFound[] = "Fehler: LHA-Archiv nicht gefunden.";
const char kUnsupported[] = "Fehler: Version nicht unterstützt.";
const char kStopQuestion[] = "Warnung: Soll das Entpacken ganz abgebrochen werden?";

// The static flag limits the file lookup and the stderr message to the first call, so a stub built
// while the tests run is not picked up.
const std::vector<uint8_t>& testStub() {
  static std::vector<uint8_t> stub;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    std::string path = winStub("lhasfx.exe");
    if (fileExists(path)) {
      stub = readFile(path);
      fprintf(stderr, "stub: %s (%zu bytes)\n", path.c_str(), stub.size());
    } else {
      stub.assign(512, 0);
      fprintf(stderr, "stub: %s not built yet; using 512 zero bytes (XOR 0)\n", path.c_str());
    }
  }
  return stub;
}

std::vector<uint8_t> sfxImage(const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> image = testStub();
  // Rounds up to the next 512: 1,000 bytes become 1,024, while 1,024 stay 1,024.
  image.resize((image.size() + 511) / 512 * 512, 0);
  image.insert(image.end(), archive.begin(), archive.end());
  return image;
}

ProcessResult runSfx(const TempDir& dir, const std::vector<uint8_t>& image, const std::string& answers) {
  std::string file = dir / "paket.exe";
  writeFile(file, image);
  std::vector<std::string> args = {hostProgram("lhasfx")};
  if (!answers.empty()) {
    args.push_back("--answers");
    args.push_back(answers);
  }
  args.push_back(file);
  args.push_back(dir / "out");
  return runProgram(args, dir.path(), 60);
}

// Bit-reflected CRC with start value 0, so empty data gives 0 and the ASCII digits 1 to 9 give
// 0xBB3D.
uint16_t crc16Arc(const std::vector<uint8_t>& data) {
  uint32_t r = 0;
  for (uint8_t b : data) {
    r ^= b;
    for (int i = 0; i < 8; i++) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
  }
  return uint16_t(r);
}

std::vector<std::string> boxLines(const ProcessResult& result) {
  std::vector<std::string> lines;
  std::istringstream in(result.errors);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Fehler: ", 0) == 0 || line.rfind("Warnung: ", 0) == 0 || line.rfind("Ausf", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<uint8_t> levelZeroMember(const std::string& method, const std::string& name,
                                     const std::vector<uint8_t>& packed, uint32_t unpackedSize, int crc,
                                     uint8_t attribute, uint32_t dosTime) {
  std::vector<uint8_t> h;
  auto put32 = [&h](uint32_t v) {
    for (int i = 0; i < 4; i++) h.push_back(uint8_t(v >> (8 * i)));
  };
  h.push_back(0);  // size, set below
  h.push_back(0);  // byte-sum, set below
  h.push_back('-');
  h.insert(h.end(), method.begin(), method.end());
  h.push_back('-');
  put32(uint32_t(packed.size()));
  put32(unpackedSize);
  put32(dosTime);
  h.push_back(attribute);
  h.push_back(0);  // level
  h.push_back(uint8_t(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  if (crc >= 0) {
    h.push_back(uint8_t(crc));
    h.push_back(uint8_t(crc >> 8));
  }
  // The size leaves out the first two bytes, and the sum covers the rest, so both must be set
  // before packed is appended. A 5-byte name with CRC makes 29 header bytes and h[0] = 27.
  h[0] = uint8_t(h.size() - 2);
  uint32_t sum = 0;
  for (size_t i = 2; i < h.size(); i++) sum += h[i];
  h[1] = uint8_t(sum);
  h.insert(h.end(), packed.begin(), packed.end());
  return h;
}
