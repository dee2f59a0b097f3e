// The RAR archive writer: the exact inverse of what the stub reads.
#include "rar_writer.h"

#include <ctime>
#include <utility>

#include "rar20_compress.h"
#include "tools/common/parallel_for.h"

namespace {

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kMainHeaderType = 0x73;
constexpr uint8_t kFileHeaderType = 0x74;
constexpr uint8_t kEndBlockType = 0x7B;
constexpr uint16_t kAddedSizeFlag = 0x8000;
constexpr uint16_t kSolidArchiveFlag = 0x08;
constexpr uint16_t kSolidMemberFlag = 0x10;
constexpr uint16_t kDirectoryFlags = 0xE0;
constexpr uint16_t kLongBlockFlag = 0x8000;  // file headers: packed data follows the header

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void set16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value);
  out[at + 1] = uint8_t(value >> 8);
}

}  // namespace

namespace {

struct CrcTable {
  uint32_t entries[256];
};

CrcTable crcTable() {
  CrcTable t;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t entry = i;
    for (int bit = 0; bit < 8; bit++) entry = (entry >> 1) ^ (entry & 1 ? 0xEDB88320u : 0);
    t.entries[i] = entry;
  }
  return t;
}

}  // namespace

uint32_t rarCrc32(const uint8_t* bytes, size_t count, uint32_t previous) {
  static const CrcTable table = crcTable();  // built once, also when threads call at once
  uint32_t crc = ~previous;
  for (size_t i = 0; i < count; i++) crc = (crc >> 8) ^ table.entries[(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}

void dosDateTime(int64_t unixTime, uint16_t* dosDate, uint16_t* dosTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm local;
  localtime_r(&t, &local);
  if (local.tm_year < 80) {
    *dosDate = (1 << 5) | 1;
    *dosTime = 0;
    return;
  }
  *dosDate = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  *dosTime = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

void beginRarArchive(RarWriter& writer, const RarArchiveOptions& options) {
  writer = RarWriter();
  writer.solid = options.solid;
  writer.bytes.assign(kMarker, kMarker + 7);
  std::vector<uint8_t> header;
  put16(header, 0);  // headerCrc, filled below
  header.push_back(kMainHeaderType);
  put16(header, (options.solid ? kSolidArchiveFlag : 0) | options.extraArchiveFlags);
  put16(header, options.mainHeaderSize.value_or(13 + options.mainHeaderExtra));
  put16(header, 0);  // reserved
  put32(header, 0);  // reserved
  header.resize(header.size() + options.mainHeaderExtra, 0);
  set16(header, 0, rarCrc32(header.data() + 2, header.size() - 2) & 0xFFFF);
  writer.bytes.insert(writer.bytes.end(), header.begin(), header.end());
}

// The packed data of a member, compressed through the plug-ins for methods '1'..'5'.
static bool packMember(const RarMember& member, bool continues, std::vector<uint8_t>& packed,
                       std::string& error) {
  if (member.directory || member.method == '0' || member.method < '1' || member.method > '5') {
    packed = member.data;
    return true;
  }
  CompressRequest request;
  request.data = member.data.data();
  request.size = member.data.size();
  request.method = member.method - '0';
  request.continueSolid = continues;
  request.multimedia = member.multimedia;
  if (member.unpackVersion == 15) return compressRar15(request, packed, error);
  if (member.unpackVersion == 20) return compressRar20(request, packed, error);
  error = "no compressor for unpack version " + std::to_string(member.unpackVersion);
  return false;
}

// Whether the decoder will continue the previous member's state: format 1.5 continues every
// member of a solid archive, format 2.0 only those with flag 0x10. False with error when the
// member cannot be decoded there.
static bool continuesStream(const RarWriter& writer, const RarMember& member, bool* continues,
                            std::string& error) {
  bool compressed = !member.directory && member.method >= '1' && member.method <= '5';
  *continues = false;
  if (writer.solid && compressed && member.unpackVersion == 15) {
    if (writer.decodedLast != DecodedLast::Nothing && writer.decodedLast != DecodedLast::Rar15) {
      error = "a solid format 1.5 member cannot follow format 2.0 or stored data";
      return false;
    }
    *continues = writer.anyRar15;
  }
  if (writer.solid && compressed && member.unpackVersion == 20) {
    *continues = member.continueSolid && writer.decodedLast == DecodedLast::Rar20 && writer.rar20Tables;
  }
  return true;
}

// The header and the packed data of a member whose data has been packed; dataCrc is that of its data.
static void appendMember(RarWriter& writer, const RarMember& member, std::vector<uint8_t> packed,
                         bool continues, uint32_t dataCrc) {
  bool compressed = !member.directory && member.method >= '1' && member.method <= '5';
  if (compressed && member.unpackVersion == 15) {
    writer.anyRar15 = true;
    writer.decodedLast = DecodedLast::Rar15;
  }
  if (compressed && member.unpackVersion == 20) {
    writer.anyRar20 = true;
    writer.decodedLast = DecodedLast::Rar20;
  }
  bool refused = (member.extraFlags & 0x07) != 0;  // encrypted or split: never decoded
  if (compressed && member.unpackVersion == 20 && !member.data.empty() && !refused) writer.rar20Tables = true;
  if (member.method == '0' && !member.directory && !member.data.empty() && !refused) {
    writer.decodedLast = DecodedLast::Stored;
  }
  if (!member.packedOverride.empty()) packed = member.packedOverride;
  uint16_t flags = kLongBlockFlag | member.extraFlags;
  if (continues) flags |= kSolidMemberFlag;
  uint32_t attributes = member.attributes;
  if (member.directory) {
    if (member.directoryRule != DirectoryRule::Attribute) flags |= kDirectoryFlags;
    // The bit belongs to the DOS word; other systems' attributes are left as given.
    bool dosWord = member.hostOs <= kHostWin32Os;
    if (member.directoryRule != DirectoryRule::Flags && dosWord) attributes |= 0x10;
  }
  size_t nameSize = member.name.size();
  size_t headerSize = 32 + nameSize + member.extraHeaderBytes.size();

  std::vector<uint8_t> header;
  put16(header, 0);  // headerCrc, filled below
  header.push_back(kFileHeaderType);
  put16(header, flags);
  put16(header, member.headerSize.value_or(uint16_t(headerSize)));
  put32(header, uint32_t(member.packedSize.value_or(int32_t(packed.size()))));
  put32(header, uint32_t(member.unpackedSize.value_or(int32_t(member.data.size()))));
  header.push_back(member.hostOs);
  put32(header, member.fileCrc.value_or(dataCrc));
  put16(header, member.dosTime);
  put16(header, member.dosDate);
  header.push_back(member.unpackVersion);
  header.push_back(uint8_t(member.method));
  put16(header, uint32_t(nameSize));
  put32(header, attributes);
  header.insert(header.end(), member.name.begin(), member.name.end());
  // The check covers the fixed bytes and the name; further header bytes are not covered.
  uint16_t crc = uint16_t(rarCrc32(header.data() + 2, header.size() - 2) & 0xFFFF);
  set16(header, 0, member.headerCrc.value_or(crc) ^ member.headerCrcXor);
  header.insert(header.end(), member.extraHeaderBytes.begin(), member.extraHeaderBytes.end());

  writer.bytes.insert(writer.bytes.end(), header.begin(), header.end());
  writer.bytes.insert(writer.bytes.end(), packed.begin(), packed.end());
}

bool addRarMember(RarWriter& writer, const RarMember& member, std::string& error) {
  bool continues;
  if (!continuesStream(writer, member, &continues, error)) return false;
  std::vector<uint8_t> packed;
  if (!packMember(member, continues, packed, error)) return false;
  appendMember(writer, member, std::move(packed), continues, rarCrc32(member.data.data(), member.data.size()));
  return true;
}

// Bytes of members compressed at once. The compressor keeps some 9 bytes of parse for each byte
// of a run; a longer solid stream goes on in further runs that continue it (only its table
// blocks and the pieces at a run's start differ from one long run).
constexpr size_t kRunBytes = 64 << 20;

// A member the format 2.0 run compressor takes: compressed, with data, no odd form.
static bool runMember(const RarMember& m) {
  return !m.directory && m.unpackVersion == 20 && m.method >= '1' && m.method <= '5' && !m.data.empty() &&
         m.packedOverride.empty() && m.extraFlags == 0;
}

// A member the decoder does not run for: its place in a run changes nothing.
static bool passiveMember(const RarMember& m) { return m.directory || (m.method == '0' && m.data.empty()); }

static void counted(RarProgress* progress, const RarMember& m, bool bytes) {
  if (!progress) return;
  if (bytes) progress->bytes += m.data.size();
  progress->members++;
}

bool addRarMembers(RarWriter& writer, const std::vector<RarMember>& members, int threads,
                   RarProgress* progress, std::string& error) {
  setRar20Threads(threads);
  std::atomic<uint64_t> scratch{0};
  std::atomic<uint64_t>* parsed = progress ? &progress->bytes : &scratch;
  for (size_t i = 0; i < members.size();) {
    const RarMember& first = members[i];
    if (!runMember(first)) {
      if (!addRarMember(writer, first, error)) {
        error = first.name + ": " + error;
        return false;
      }
      counted(progress, first, true);
      i++;
      continue;
    }
    // The run: members of the same method that continue it (or leave the decoder alone), in a
    // solid archive; every compressed member alone otherwise, packed side by side.
    bool continues;
    continuesStream(writer, first, &continues, error);
    size_t end = i + 1;
    size_t bytes = first.data.size();
    for (; end < members.size() && bytes < kRunBytes; end++) {
      const RarMember& m = members[end];
      bool joins = writer.solid
                       ? (runMember(m) && m.method == first.method && m.continueSolid) || passiveMember(m)
                       : (runMember(m) && m.method == first.method) || passiveMember(m);
      if (!joins) break;
      bytes += m.data.size();
    }
    while (end > i + 1 && passiveMember(members[end - 1])) end--;
    std::vector<Rar20RunMember> run;
    for (size_t k = i; k < end; k++) {
      if (runMember(members[k]))
        run.push_back({members[k].data.data(), members[k].data.size(), members[k].multimedia});
    }
    // The data CRCs on every thread (on the C++ headers one thread took 30 ms for them).
    std::vector<uint32_t> crcs(end);
    parallelFor(end - i, threads, [&](size_t k) {
      const RarMember& m = members[i + k];
      if (runMember(m)) crcs[i + k] = rarCrc32(m.data.data(), m.data.size());
    });
    std::vector<std::vector<uint8_t>> packed;
    bool ok = writer.solid ? compressRar20Run(run, first.method - '0', continues, packed, parsed, error)
                           : compressRar20Fresh(run, first.method - '0', packed, parsed);
    if (!ok) {
      error = first.name + ": " + error;
      return false;
    }
    size_t next = 0;
    for (size_t k = i; k < end; k++) {
      const RarMember& m = members[k];
      if (runMember(m)) {
        appendMember(writer, m, std::move(packed[next]), writer.solid && (next > 0 || continues), crcs[k]);
        next++;
        counted(progress, m, false);
      } else {
        if (!addRarMember(writer, m, error)) return false;
        counted(progress, m, true);
      }
    }
    i = end;
  }
  return true;
}

void addRarBlock(RarWriter& writer, const RarBlock& block) {
  bool added = block.addedSize.has_value() || !block.addedData.empty();
  std::vector<uint8_t> header;
  put16(header, 0);
  header.push_back(block.blockType);
  put16(header, block.flags | (added ? kAddedSizeFlag : 0));
  size_t size = 7 + (added ? 4 : 0) + block.headerBytes.size();
  put16(header, block.headerSize.value_or(uint16_t(size)));
  if (added) put32(header, uint32_t(block.addedSize.value_or(int32_t(block.addedData.size()))));
  header.insert(header.end(), block.headerBytes.begin(), block.headerBytes.end());
  set16(header, 0, rarCrc32(header.data() + 2, header.size() - 2) & 0xFFFF);
  writer.bytes.insert(writer.bytes.end(), header.begin(), header.end());
  writer.bytes.insert(writer.bytes.end(), block.addedData.begin(), block.addedData.end());
}

void addRarEndBlock(RarWriter& writer) {
  RarBlock end;
  end.blockType = kEndBlockType;
  end.flags = 0x4000;
  addRarBlock(writer, end);
}
