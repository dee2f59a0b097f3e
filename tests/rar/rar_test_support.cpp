/*
 * Builds the inputs of the RAR tests and turns a run of the host extractor into values to compare.
 * Members from fileMember or directoryMember become archive bytes in writeArchive; runRarSfx puts
 * a stub in front and saves the file, and runSfxFile starts the program and collects its exit code
 * and message boxes.
 */
#include "rar_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "shell/self_check.h"

namespace {

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

bool containsMarker(const std::vector<uint8_t>& bytes) {
  static const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  // Adding 7 to i, not subtracting it from the unsigned size, keeps inputs shorter than the marker
  // out of the loop.
  for (size_t i = 0; i + 7 <= bytes.size(); i++) {
    if (std::equal(marker, marker + 7, bytes.begin() + long(i))) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> standInRarStub(size_t size) {
  std::vector<uint8_t> stub = randomBytes(size, 0x5747);
  stub[0] = 'M';
  stub[1] = 'Z';
  const char tag[] = "RSFX";
  std::copy(tag, tag + 4, stub.begin() + kStubTagOffset);
  const size_t fixup = 64;                                         // any 4-aligned place in the stub will do
  uint32_t check = kRarSelfCheckSeed ^ 0x21726152u ^ 0x0000071Au;  // seed and the marker's words
  // The fix-up is the XOR of the seed, the marker's words and the other stub words, so XORing it
  // in as well brings the total to zero. "MZ" and the tag must be in place by now, and size must
  // be a multiple of 4 or wordAt reads past the end.
  for (size_t at = 0; at < size; at += 4) {
    if (at != fixup) check ^= wordAt(stub, at);
  }
  for (int i = 0; i < 4; i++) stub[fixup + i] = uint8_t(check >> (8 * i));
  // Checked last, since the fix-up bytes could themselves complete a marker.
  EXPECT_FALSE(containsMarker(stub));
  return stub;
}

std::vector<uint8_t> rarStub() {
  std::string built = winStub("rarsfx.exe");
  if (fileExists(built)) return readFile(built);
  return standInRarStub();
}

RarMember fileMember(const std::string& name, const std::vector<uint8_t>& data, char method) {
  RarMember m;
  m.name = name;
  m.data = data;
  m.method = method;
  return m;
}

RarMember directoryMember(const std::string& name) {
  RarMember m;
  m.name = name;
  m.directory = true;
  m.attributes = 0x10;
  return m;
}

std::vector<uint8_t> writeArchive(const std::vector<RarMember>& members, bool solid) {
  RarWriter writer;
  RarArchiveOptions options;
  options.solid = solid;
  beginRarArchive(writer, options);
  for (const RarMember& m : members) {
    std::string error;
    EXPECT_TRUE(addRarMember(writer, m, error)) << m.name << ": " << error;
  }
  return writer.bytes;
}

SfxRun runSfxFile(const std::string& sfxPath, const std::string& destination, const std::string& answers,
                  const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {hostProgram("rarsfx")};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (!answers.empty()) {
    arguments.push_back("--answers");
    arguments.push_back(answers);
  }
  arguments.push_back(sfxPath);
  arguments.push_back(destination);
  ProcessResult result = runProgram(arguments);
  SfxRun run;
  run.exitCode = result.exitCode;
  run.destination = destination;
  // Each line of error output counts as one box, whatever printed it.
  std::istringstream lines(result.errors);
  for (std::string line; std::getline(lines, line);) run.boxes.push_back(line);
  return run;
}

SfxRun runRarSfx(const TempDir& dir, const std::vector<uint8_t>& archive, const std::string& answers,
                 bool withStub) {
  std::vector<uint8_t> file = withStub ? rarStub() : std::vector<uint8_t>();
  file.insert(file.end(), archive.begin(), archive.end());
  writeFile(dir / "paket.exe", file);
  return runSfxFile(dir / "paket.exe", dir / "out", answers);
}

std::string errorBox(const std::string& text) { return "Fehler: " + text; }
std::string warningBox(const std::string& text) { return "Warnung: " + text; }

int64_t modificationTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

// DOS years count from 1980 and tm_year from 1900, hence 80. Date 0x2821 gives year 80 + 20 = 100,
// month 1 - 1 = 0 and day 1: 1 January 2000.
int64_t dosToUnix(uint16_t dosDate, uint16_t dosTime) {
  struct tm t = {};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 15) - 1;
  t.tm_mday = dosDate & 31;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 63;
  t.tm_sec = (dosTime & 31) * 2;
  // A negative value lets mktime work out whether summer time applied.
  t.tm_isdst = -1;
  return mktime(&t);
}
