// The RAR archive writer: the exact inverse of what the stub reads.
#include "rar_writer.h"

#include <ctime>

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

uint32_t rarCrc32(const uint8_t* bytes, size_t count, uint32_t previous) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t entry = i;
      for (int bit = 0; bit < 8; bit++) entry = (entry >> 1) ^ (entry & 1 ? 0xEDB88320u : 0);
      table[i] = entry;
    }
  }
  uint32_t crc = ~previous;
  for (size_t i = 0; i < count; i++) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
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
static bool packMember(const RarMember& member, bool continues,
                       std::vector<uint8_t>& packed, std::string& error) {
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

bool addRarMember(RarWriter& writer, const RarMember& member, std::string& error) {
  bool compressed = !member.directory && member.method >= '1' && member.method <= '5';
  // Whether the decoder will continue the previous member's state: format 1.5 continues every
  // member of a solid archive, format 2.0 only those with flag 0x10.
  bool continues = false;
  if (writer.solid && compressed && member.unpackVersion == 15) {
    if (writer.decodedLast != DecodedLast::Nothing && writer.decodedLast != DecodedLast::Rar15) {
      error = "a solid format 1.5 member cannot follow format 2.0 or stored data";
      return false;
    }
    continues = writer.anyRar15;
  }
  if (writer.solid && compressed && member.unpackVersion == 20) {
    continues = member.continueSolid && writer.decodedLast == DecodedLast::Rar20;
  }
  std::vector<uint8_t> packed;
  if (!packMember(member, continues, packed, error)) return false;
  if (compressed && member.unpackVersion == 15) {
    writer.anyRar15 = true;
    writer.decodedLast = DecodedLast::Rar15;
  }
  if (compressed && member.unpackVersion == 20) {
    writer.anyRar20 = true;
    writer.decodedLast = DecodedLast::Rar20;
  }
  bool refused = (member.extraFlags & 0x07) != 0;  // encrypted or split: never decoded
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
  put32(header, member.fileCrc.value_or(rarCrc32(member.data.data(), member.data.size())));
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
