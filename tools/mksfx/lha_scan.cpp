// The LHA side of the archive check: headers of levels 0, 1 and 2 read with the stub's rules
// (where the archive ends quietly, what makes it damaged), the method table, the data extent.
#include <cstring>

#include "archive_scan.h"
#include "crc16.h"
#include "name_check.h"

namespace {

// What one header read gives: a member, the archive's end, or damage with its reason.
struct LhaHeader {
  enum Result { Member, End, Damaged } result = End;
  std::string damage;
  std::string method;     // the three characters between the dashes
  std::string directory;  // stored bytes, with its trailing separator
  std::string name;       // stored bytes of the name part
  int64_t packed = 0;     // length of the packed data (level 1: extended headers removed)
  int64_t unpacked = 0;
  size_t headerLength = 0;  // bytes the header occupies in the file
  int level = 0;
  uint8_t attribute = 0;               // the byte the stub applies: offset 19 or a taken attribute header
  std::vector<size_t> attributeBytes;  // offsets in the header of offset 19 and taken headers
  size_t headerCrcField = 0;           // offset of the header CRC in the header; 0 if none
};

constexpr size_t kAttributeOffset = 19;
constexpr uint8_t kOsMsdos = 'M';  // attribute headers count only on headers of this OS id

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

bool isSeparator(uint8_t c) { return c == '\\' || c == '/' || c == 0xFF; }

LhaHeader damaged(const std::string& reason) {
  LhaHeader h;
  h.result = LhaHeader::Damaged;
  h.damage = reason;
  return h;
}

// A damaged header whose first byte is the MS-DOS end-of-file mark ends the archive instead.
LhaHeader damagedUnlessEof(uint8_t first, const std::string& reason) {
  return first == 0x1A ? LhaHeader() : damaged(reason);
}

// Splits h.name at its last separator into directory and name part.
void splitName(LhaHeader& h) {
  size_t k = h.name.size();
  while (k > 0 && !isSeparator(static_cast<uint8_t>(h.name[k - 1]))) --k;
  h.directory = h.name.substr(0, k);
  h.name = h.name.substr(k);
}

// A directory entry named only by its directory path: its last component becomes the name.
void nameFromDirectory(LhaHeader& h) {
  size_t r = h.directory.size();
  if (r > 0 && isSeparator(static_cast<uint8_t>(h.directory[r - 1]))) --r;
  size_t k = r;
  while (k > 0 && !isSeparator(static_cast<uint8_t>(h.directory[k - 1]))) --k;
  if (r > k) {
    h.name = h.directory.substr(k, r - k);
    h.directory = h.directory.substr(0, k);
  }
}

// The extended headers of levels 1 and 2; false with h.damage set on a violated rule.
struct Extensions {
  bool haveCrc = false;
  size_t crcOffset = 0;        // offset of the header CRC's two bytes in the header
  bool takeAttribute = false;  // attribute headers replace the byte at offset 19
};

bool takeExtension(const uint8_t* header, size_t o, size_t size, LhaHeader& h, Extensions& x) {
  uint8_t type = header[o + 2];
  const char* data = reinterpret_cast<const char*>(header + o + 3);
  size_t length = size - 3;
  if (type == 0x00) {
    if (size < 5 || x.haveCrc) {
      h.damage = size < 5 ? "header CRC field too short" : "two header CRC fields";
      return false;
    }
    x.haveCrc = true;
    x.crcOffset = o + 3;
  } else if (type == 0x01) {
    if (!h.name.empty()) {
      h.damage = "two file names";
      return false;
    }
    h.name.assign(data, length);
  } else if (type == 0x02) {
    if (!h.directory.empty()) {
      h.damage = "two directory names";
      return false;
    }
    h.directory.assign(data, length);
  } else if (type == 0x40) {
    if (size < 4) {
      h.damage = "attribute header too short";
      return false;
    }
    if (x.takeAttribute) {
      h.attribute = header[o + 3];
      h.attributeBytes.push_back(o + 3);
    }
  }
  return true;
}

// Common end of levels 1 and 2: name rules and the header CRC.
LhaHeader finishExtended(const std::vector<uint8_t>& data, size_t pos, LhaHeader h, const Extensions& x) {
  if (h.directory.empty() && !h.name.empty()) splitName(h);
  if (h.name.empty() && h.method == "lhd") nameFromDirectory(h);
  if (h.name.empty()) return damaged("no file name");
  if (x.haveCrc) {
    std::vector<uint8_t> copy(data.begin() + static_cast<std::ptrdiff_t>(pos),
                              data.begin() + static_cast<std::ptrdiff_t>(pos + h.headerLength));
    uint16_t stored = get16(&copy[x.crcOffset]);
    copy[x.crcOffset] = copy[x.crcOffset + 1] = 0;
    if (updateCrc16(0, copy.data(), copy.size()) != stored) return damaged("header CRC mismatch");
    h.headerCrcField = x.crcOffset;
  }
  h.result = LhaHeader::Member;
  return h;
}

LhaHeader readLevel0(const uint8_t* p, LhaHeader h) {
  int s = p[0], n = p[21];
  if (s - n < 20 || s - n == 21) return damaged("header size does not fit its name");
  h.name.assign(reinterpret_cast<const char*>(p + 22), static_cast<size_t>(n));
  splitName(h);
  if (h.method == "lhd" && h.name.empty() && !h.directory.empty()) {
    h.name = h.directory.substr(0, h.directory.size() - 1);
    splitName(h);
  }
  h.headerLength = static_cast<size_t>(s) + 2;
  h.packed = get32(p + 7);
  h.result = LhaHeader::Member;
  return h;
}

LhaHeader readLevel1(const std::vector<uint8_t>& data, size_t pos, LhaHeader h) {
  const uint8_t* p = data.data() + pos;
  size_t s = p[0], n = p[21];
  h.name.assign(reinterpret_cast<const char*>(p + 22), n);
  Extensions x;
  x.takeAttribute = s >= n + 25 && p[24 + n] == kOsMsdos;
  size_t o = s;
  for (size_t e = get16(p + o); e != 0; e = get16(p + o)) {
    if (o + e > 65534 || e < 3) return damaged("extended header of a bad size");
    if (pos + o + 2 + e > data.size()) return damaged("extended header runs past the end of the file");
    if (!takeExtension(p, o, e, h, x)) return damaged(h.damage);
    o += e;
  }
  h.headerLength = o + 2;
  h.packed = static_cast<int64_t>(get32(p + 7)) - static_cast<int64_t>(o - s);
  return finishExtended(data, pos, h, x);
}

LhaHeader readLevel2(const std::vector<uint8_t>& data, size_t pos, LhaHeader h) {
  const uint8_t* p = data.data() + pos;
  size_t s = get16(p);
  if (s < 26) return LhaHeader();
  if (pos + s > data.size()) return damaged("header runs past the end of the file");
  if (p[2] != '-' || p[6] != '-') return damaged("no method id");
  Extensions x;
  x.takeAttribute = p[23] == kOsMsdos;
  size_t o = 24;
  for (size_t e = get16(p + o); !(e == 0 && o + 3 >= s); e = get16(p + o)) {
    if (o + e > s - 2 || e < 3) return damaged("extended header of a bad size");
    if (!takeExtension(p, o, e, h, x)) return damaged(h.damage);
    o += e;
  }
  if (!x.haveCrc) return damaged("no header CRC");
  h.headerLength = s;
  h.packed = get32(p + 7);
  return finishExtended(data, pos, h, x);
}

// The header at pos, read as the stub's header reader reads it.
LhaHeader readHeaderAt(const std::vector<uint8_t>& data, size_t pos) {
  if (data.size() - pos < 21 || data[pos] == 0) return LhaHeader();
  const uint8_t* p = data.data() + pos;
  LhaHeader h;
  h.method.assign(reinterpret_cast<const char*>(p + 3), 3);
  h.unpacked = get32(p + 11);
  h.attribute = p[kAttributeOffset];
  h.attributeBytes.push_back(kAttributeOffset);
  int level = p[20];
  h.level = level;
  if (level == 2) return readLevel2(data, pos, h);
  if (level > 2) return damagedUnlessEof(p[0], "unknown header level " + std::to_string(level));
  size_t s = p[0];
  if (s < 20) return LhaHeader();
  if (pos + s + 2 > data.size()) return damagedUnlessEof(p[0], "header runs past the end of the file");
  uint8_t sum = 0;
  for (size_t i = 0; i < s; ++i) sum = static_cast<uint8_t>(sum + p[2 + i]);
  if (sum != p[1]) return damagedUnlessEof(p[0], "header checksum mismatch");
  if (p[2] != '-' || p[6] != '-') return damaged("no method id");
  if (level == 1 && s >= p[21] + 22u) return readLevel1(data, pos, h);
  return readLevel0(p, h);
}

// The methods the stub unpacks; lh2, lh3 and lh7 it knows and refuses.
bool isSupportedMethod(const std::string& m) {
  static const char* const kMethods[] = {"lh0", "lh1", "lh4", "lh5", "lh6", "lzs", "lz5", "lz4", "lhd"};
  for (const char* k : kMethods) {
    if (m == k) return true;
  }
  return false;
}

std::string methodProblem(const std::string& m) {
  if (m == "lh2" || m == "lh3" || m == "lh7")
    return "method " + m + " is not supported by the self-extractor";
  return "unknown method '" + displayPath(m, true, false) + "'";
}

}  // namespace

bool lhaHeaderAt(const std::vector<uint8_t>& data, size_t pos, bool* damagedHeader) {
  LhaHeader h = readHeaderAt(data, pos);
  *damagedHeader = h.result == LhaHeader::Damaged;
  return h.result == LhaHeader::Member;
}

void scanLhaArchive(const std::vector<uint8_t>& data, size_t start, ArchiveScan& scan) {
  scan.kind = ArchiveKind::Lha;
  scan.start = start;
  std::string previous;
  for (size_t pos = start; pos < data.size();) {
    LhaHeader h = readHeaderAt(data, pos);
    if (h.result == LhaHeader::End) break;
    std::string where = "the header at archive offset " + std::to_string(pos - start) +
                        (previous.empty() ? "" : " (behind '" + previous + "')");
    if (h.result == LhaHeader::Damaged) {
      scan.problems.push_back(where + ": damaged header (" + h.damage + ")");
      return;
    }
    std::string stored = h.directory + h.name;
    std::string name = "member '" + displayPath(stored, true, true) + "'";
    if (h.packed < 0 || h.unpacked < 0) {
      scan.problems.push_back(name + ": damaged header (negative size)");
      return;
    }
    size_t next = pos + h.headerLength + static_cast<size_t>(h.packed);
    if (next > data.size()) {
      scan.problems.push_back(name + ": its data runs past the end of the file (the archive is cut short)");
      return;
    }
    previous = displayPath(stored, true, true);
    bool skipped = pos == start && h.name == "!";
    size_t headerAt = pos;
    pos = next;
    if (skipped) {
      scan.notes.push_back(name + " is skipped by the self-extractor, as a first member named '!' always is");
      continue;
    }
    if (h.method == "lhd") {
      scan.directories++;
    } else {
      scan.files++;
      scan.unpackedBytes += h.unpacked;
    }
    if (!isSupportedMethod(h.method)) scan.problems.push_back(name + ": " + methodProblem(h.method));
    MemberAttributes a;
    a.member = previous;
    a.applied = h.attribute & 0x27u;
    a.header = headerAt;
    a.lhaLevel = h.level;
    a.headerLength = h.headerLength;
    a.headerCrcField = h.headerCrcField;
    a.stored = h.attributeBytes;
    scan.attributes.push_back(a);
    bool cleaned;
    std::string unpacked = unpackedPathOf(stored, true, true, &cleaned);
    if (cleaned) scan.notes.push_back(name + " will be unpacked as '" + unpacked + "'");
  }
  if (scan.unpackedBytes > 0x7FFFFFFF) scan.problems.push_back("the members add up to more than 2 GB");
  if (scan.files + scan.directories == 0) scan.problems.push_back("the archive holds no members");
}
