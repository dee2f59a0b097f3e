// The RAR side of the archive check: the marker and main header, the block walk with the
// stub's stepping rules, file headers with their CRC, and the members the stub refuses.
#include <cstring>

#include "archive_scan.h"
#include "rar_writer.h"
#include "name_check.h"

namespace {

const uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr int kMainHeaderSize = 13;
constexpr int kFileHeaderSize = 32;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostBeOs = 5;
constexpr size_t kAttributesOffset = 28;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The 32 fixed bytes of a file header and the name behind them.
struct FileHeader {
  const uint8_t* bytes;
  uint16_t flags() const { return get16(bytes + 3); }
  uint16_t headerSize() const { return get16(bytes + 5); }
  int32_t packedSize() const { return get32(bytes + 7); }
  int32_t unpackedSize() const { return get32(bytes + 11); }
  uint8_t hostOs() const { return bytes[15]; }
  uint8_t unpackVersion() const { return bytes[24]; }
  uint8_t method() const { return bytes[25]; }
  uint16_t nameSize() const { return get16(bytes + 26); }
  uint32_t attributes() const { return static_cast<uint32_t>(get32(bytes + 28)); }
  std::string name() const { return std::string(reinterpret_cast<const char*>(bytes) + 32, nameSize()); }
};

bool headerCrcMatches(const FileHeader& h) {
  return (rarCrc32(h.bytes + 2, kFileHeaderSize - 2 + h.nameSize()) & 0xFFFF) == get16(h.bytes);
}

bool isDirectoryEntry(const FileHeader& h) {
  if (h.unpackedSize() != 0) return false;
  return ((h.attributes() & 0x10) && h.hostOs() <= 2) ||
         (h.unpackVersion() == 20 && (h.flags() & 0xE0) == 0xE0);
}

// The attributes the stub applies: the DOS word up to Win32; of Unix and BeOS permissions only
// read-only (no owner write bit); from other systems the archive bit for a file.
MemberAttributes attributesOf(const FileHeader& h, bool directory, const std::string& shown, size_t pos) {
  MemberAttributes a;
  a.member = shown;
  a.header = pos;
  a.headerLength = kFileHeaderSize + h.nameSize();
  if (h.hostOs() <= kHostWin32) {
    a.applied = h.attributes() & 0x27;
    a.stored.push_back(kAttributesOffset);
    return a;
  }
  a.applied = directory ? 0 : 0x20;
  bool permissions = h.hostOs() == kHostUnix || h.hostOs() == kHostBeOs;
  if (permissions && !(h.attributes() & 0200)) a.applied |= 0x01;
  return a;
}

std::string versionText(uint8_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// What the stub refuses of an intact file header, in the order it tests; empty if nothing.
std::string memberProblem(const FileHeader& h) {
  if (h.flags() & 0x04) return "is encrypted";
  if (h.flags() & 0x03) return "is split across volumes";
  if (h.unpackVersion() != 15 && h.unpackVersion() != 20) {
    return "needs unpack version " + versionText(h.unpackVersion()) +
           "; the self-extractor reads versions 1.5 and 2.0";
  }
  if (h.method() < '0' || h.method() > '5') return "uses an unknown method";
  if (h.packedSize() < 0 || h.unpackedSize() < 0) return "has a damaged header (negative size)";
  return "";
}

// One file header at pos; false when the walk cannot go on behind it.
bool scanFileHeader(const std::vector<uint8_t>& data, size_t pos, ArchiveScan& scan, size_t* next) {
  if (data.size() - pos < static_cast<size_t>(kFileHeaderSize)) {
    scan.problems.push_back("the file header at offset " + std::to_string(pos) + " is cut short");
    return false;
  }
  FileHeader h{data.data() + pos};
  if (pos + kFileHeaderSize + h.nameSize() > data.size()) {
    scan.problems.push_back("the file header at offset " + std::to_string(pos) + " is cut short");
    return false;
  }
  bool oemNames = h.hostOs() != kHostWin32;
  std::string name = "member '" + displayPath(h.name(), oemNames, false) + "'";
  if (!headerCrcMatches(h)) {
    scan.problems.push_back(name + ": damaged header (CRC mismatch)");
    return false;
  }
  if (h.headerSize() < kFileHeaderSize + h.nameSize()) {
    scan.problems.push_back(name + ": damaged header (its size is smaller than its name)");
    return false;
  }
  std::string problem = memberProblem(h);
  if (!problem.empty()) scan.problems.push_back(name + " " + problem);
  int64_t end = static_cast<int64_t>(pos) + h.headerSize() + h.packedSize();
  if (end > static_cast<int64_t>(data.size())) {
    scan.problems.push_back(name + ": its data runs past the end of the file (the archive is cut short)");
    return false;
  }
  bool directory = isDirectoryEntry(h);
  if (directory) {
    scan.directories++;
  } else {
    scan.files++;
    scan.unpackedBytes += h.unpackedSize();
  }
  scan.attributes.push_back(attributesOf(h, directory, displayPath(h.name(), oemNames, false), pos));
  bool cleaned;
  std::string unpacked = unpackedPathOf(h.name(), oemNames, false, &cleaned);
  if (cleaned) scan.notes.push_back(name + " will be unpacked as '" + unpacked + "'");
  *next = static_cast<size_t>(end);
  return h.packedSize() >= 0;
}

// A block of another type, stepped over by its sizes; false when they do not move forward.
bool skipBlock(const std::vector<uint8_t>& data, size_t pos, ArchiveScan& scan, size_t* next) {
  const uint8_t* p = data.data() + pos;
  bool added = get16(p + 3) & 0x8000;
  size_t base = added ? 11 : 7;
  std::string where = "the block at offset " + std::to_string(pos);
  if (data.size() - pos < base) {
    scan.problems.push_back(where + " is cut short");
    return false;
  }
  int64_t step = static_cast<int64_t>(get16(p + 5)) + (added ? get32(p + 7) : 0);
  if (get16(p + 5) < base || step <= 0 ||
      static_cast<int64_t>(pos) + step > static_cast<int64_t>(data.size())) {
    scan.problems.push_back(where + " is damaged (its size does not lead to a following block)");
    return false;
  }
  *next = pos + static_cast<size_t>(step);
  return true;
}

}  // namespace

bool rarMarkerAt(const std::vector<uint8_t>& data, size_t pos) {
  return data.size() - pos >= sizeof kMarker && std::memcmp(data.data() + pos, kMarker, sizeof kMarker) == 0;
}

void scanRarArchive(const std::vector<uint8_t>& data, size_t start, ArchiveScan& scan) {
  scan.kind = ArchiveKind::Rar;
  scan.start = start;
  size_t mainHeader = start + sizeof kMarker;
  if (data.size() < mainHeader + kMainHeaderSize) {
    scan.problems.push_back("the main header is cut short");
    return;
  }
  uint16_t mainSize = get16(data.data() + mainHeader + 5);
  if (mainSize < kMainHeaderSize || mainHeader + mainSize > data.size()) {
    scan.problems.push_back("the main header is damaged (size " + std::to_string(mainSize) + ")");
    return;
  }
  // The stub's walk ends only where a block ends exactly at the end of the file, or in front of
  // a signed file's alignment padding.
  for (size_t pos = mainHeader + mainSize, next = 0; data.size() - pos > scan.alignment; pos = next) {
    if (data.size() - pos < 7) {
      scan.problems.push_back(std::to_string(data.size() - pos) + " stray bytes follow the last block");
      return;
    }
    bool fileHeader = data[pos + 2] == kFileBlock;
    if (!(fileHeader ? scanFileHeader(data, pos, scan, &next) : skipBlock(data, pos, scan, &next))) return;
  }
  if (scan.unpackedBytes > 0x7FFFFFFF) scan.problems.push_back("the members add up to more than 2 GB");
  if (scan.files + scan.directories == 0) scan.problems.push_back("the archive holds no members");
}
