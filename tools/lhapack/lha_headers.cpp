// Member headers of levels 0, 1 and 2.
//
// Level 0: S, byte-sum, method, packed, unpacked, DOS time, attribute, 0, N, name, data CRC;
//          S counts from offset 2. Directories keep the full path in the name.
// Level 1: the same base with the osId after the data CRC and the first extended header's size
//          at offset S; the packed field is the skip size (packed data plus extended headers).
// Level 2: 16-bit total size, method, packed, unpacked, Unix time, attribute, 2, data CRC,
//          osId, first extended header's size at 24.
// Extended header: type, data, the next one's size (0 ends the chain); its size counts all three.
// Levels 1 and 2 carry a header CRC extended header: the CRC-16 of the whole header with its
// own two bytes taken as 0.
#include <cstring>

#include "crc16.h"
#include "lha_format.h"
#include "lha_writer.h"

namespace {

using namespace lha;

struct Extension {
  uint8_t type;
  std::string data;
};

void putLe16(std::vector<uint8_t>& h, size_t at, uint32_t v) {
  h[at] = static_cast<uint8_t>(v);
  h[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(std::vector<uint8_t>& h, size_t at, uint32_t v) {
  putLe16(h, at, v & 0xFFFF);
  putLe16(h, at + 2, v >> 16);
}

void appendLe16(std::vector<uint8_t>& h, uint32_t v) {
  h.push_back(static_cast<uint8_t>(v));
  h.push_back(static_cast<uint8_t>(v >> 8));
}

uint8_t byteSum(const std::vector<uint8_t>& h, size_t from, size_t count) {
  uint32_t sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += h[i];
  return static_cast<uint8_t>(sum);
}

// The stored path with its separators, split at the last one into directory (with trailing
// separator) and name; a directory entry is all directory.
void splitPath(const LhaMember& m, uint8_t separator, std::string* directory, std::string* name) {
  std::string path = m.storedPath;
  for (char& c : path) {
    if (c == '/') c = static_cast<char>(separator);
  }
  if (m.isDirectory) {
    *directory = path.empty() ? path : path + static_cast<char>(separator);
    name->clear();
    return;
  }
  size_t cut = m.storedPath.rfind('/');
  cut = cut == std::string::npos ? 0 : cut + 1;
  *directory = path.substr(0, cut);
  *name = path.substr(cut);
}

// The fixed fields every level shares at offsets 2 to 20.
void putCommonFields(std::vector<uint8_t>& h, const LhaMember& m, const char* methodId, uint32_t packed,
                     uint32_t unpacked, uint32_t time) {
  h[kMethodOffset] = '-';
  std::memcpy(&h[kMethodOffset + 1], methodId, 3);
  h[kMethodOffset + 4] = '-';
  putLe32(h, kPackedOffset, packed);
  putLe32(h, kUnpackedOffset, unpacked);
  putLe32(h, kTimeOffset, time);
  h[kAttributeOffset] = m.attribute;
  h[kLevelOffset] = static_cast<uint8_t>(m.options.level);
}

// Appends the chain: the first size field, then per extension its type, data and the next size.
// Returns the offset of its header CRC data.
size_t appendExtensions(std::vector<uint8_t>& h, const std::vector<Extension>& extensions) {
  size_t crcAt = 0;
  appendLe16(h, extensions.empty() ? 0 : 3 + static_cast<uint32_t>(extensions[0].data.size()));
  for (size_t i = 0; i < extensions.size(); ++i) {
    h.push_back(extensions[i].type);
    if (extensions[i].type == kExtHeaderCrc) crcAt = h.size();
    h.insert(h.end(), extensions[i].data.begin(), extensions[i].data.end());
    appendLe16(h, i + 1 < extensions.size() ? 3 + static_cast<uint32_t>(extensions[i + 1].data.size()) : 0);
  }
  return crcAt;
}

std::vector<Extension> extensionsFor(const LhaMember& m, const std::string& directory,
                                     const std::string& name, bool nameInBase) {
  std::vector<Extension> e;
  e.push_back(Extension{kExtHeaderCrc, std::string(2, '\0')});
  if (!nameInBase && !name.empty()) e.push_back(Extension{kExtFileName, name});
  if (!directory.empty()) e.push_back(Extension{kExtDirectory, directory});
  e.push_back(Extension{kExtAttribute, std::string{static_cast<char>(m.attribute), '\0'}});
  return e;
}

void fillHeaderCrc(std::vector<uint8_t>& h, size_t crcAt, bool damage) {
  uint16_t crc = updateCrc16(0, h.data(), h.size());
  if (damage) crc ^= 0x5555;
  putLe16(h, crcAt, crc);
}

bool buildLevel0(const LhaMember& m, const char* methodId, uint32_t packed, uint32_t unpacked,
                 uint16_t dataCrc, std::vector<uint8_t>& h, std::string* error) {
  uint8_t separator = m.options.separator >= 0 ? static_cast<uint8_t>(m.options.separator) : '\\';
  std::string directory, name;
  splitPath(m, separator, &directory, &name);
  std::string full = directory + name;
  size_t crcBytes = m.options.dataCrc ? 2 : 0;
  size_t size = 20 + full.size() + crcBytes;  // S
  if (size > kMaxBaseSize) {
    *error = "name too long for a level-0 header: " + m.storedPath;
    return false;
  }
  h.assign(size + 2, 0);
  h[0] = static_cast<uint8_t>(size);
  putCommonFields(h, m, methodId, packed, unpacked, m.dosTime);
  h[kNameLengthOffset] = static_cast<uint8_t>(full.size());
  std::memcpy(&h[kNameOffset], full.data(), full.size());
  if (crcBytes) putLe16(h, kNameOffset + full.size(), dataCrc);
  h[1] = static_cast<uint8_t>(byteSum(h, 2, size) + (m.options.damageByteSum ? 1 : 0));
  return true;
}

bool buildLevel1(const LhaMember& m, const char* methodId, uint32_t packed, uint32_t unpacked,
                 uint16_t dataCrc, std::vector<uint8_t>& h, std::string* error) {
  uint8_t separator = m.options.separator >= 0 ? static_cast<uint8_t>(m.options.separator) : kSeparatorFF;
  std::string directory, name;
  splitPath(m, separator, &directory, &name);
  bool nameInBase = !m.options.nameInExtension && 25 + name.size() <= kMaxBaseSize;
  std::string baseName = nameInBase ? name : std::string();
  size_t size = 25 + baseName.size();  // S: the first extended size field lies at offset S
  std::vector<Extension> extensions = extensionsFor(m, directory, name, nameInBase);
  uint32_t extensionBytes = 0;
  for (const Extension& e : extensions) extensionBytes += 3 + static_cast<uint32_t>(e.data.size());
  if (size + 2 + extensionBytes > 65534) {
    *error = "path too long for a level-1 header: " + m.storedPath;
    return false;
  }
  h.assign(size, 0);
  h[0] = static_cast<uint8_t>(size);
  putCommonFields(h, m, methodId, packed + extensionBytes, unpacked, m.dosTime);
  h[kNameLengthOffset] = static_cast<uint8_t>(baseName.size());
  std::memcpy(&h[kNameOffset], baseName.data(), baseName.size());
  putLe16(h, kNameOffset + baseName.size(), dataCrc);
  h[kNameOffset + baseName.size() + 2] = m.options.osId;
  size_t crcAt = appendExtensions(h, extensions);
  h[1] = static_cast<uint8_t>(byteSum(h, 2, size) + (m.options.damageByteSum ? 1 : 0));
  fillHeaderCrc(h, crcAt, m.options.damageHeaderCrc);
  return true;
}

bool buildLevel2(const LhaMember& m, const char* methodId, uint32_t packed, uint32_t unpacked,
                 uint16_t dataCrc, std::vector<uint8_t>& h, std::string* error) {
  uint8_t separator = m.options.separator >= 0 ? static_cast<uint8_t>(m.options.separator) : kSeparatorFF;
  std::string directory, name;
  splitPath(m, separator, &directory, &name);
  h.assign(kLevel2FirstExtension, 0);
  putCommonFields(h, m, methodId, packed, unpacked, m.unixTime);
  putLe16(h, kLevel2CrcOffset, dataCrc);
  h[kLevel2OsIdOffset] = m.options.osId;
  size_t crcAt = appendExtensions(h, extensionsFor(m, directory, name, false));
  // A size whose low byte is 0 would read as the end mark: one padding byte avoids it.
  if ((h.size() & 0xFF) == 0) h.push_back(0);
  if (h.size() > kMaxLevel2Size) {
    *error = "path too long for a level-2 header: " + m.storedPath;
    return false;
  }
  putLe16(h, 0, static_cast<uint32_t>(h.size()));
  fillHeaderCrc(h, crcAt, m.options.damageHeaderCrc);
  return true;
}

}  // namespace

bool buildLhaHeader(const LhaMember& member, const char* methodId, uint32_t packedSize, uint32_t unpackedSize,
                    uint16_t dataCrc, std::vector<uint8_t>& header, std::string* error) {
  if (member.options.damageDataCrc) dataCrc ^= 0x0001;
  switch (member.options.level) {
    case 0:
      return buildLevel0(member, methodId, packedSize, unpackedSize, dataCrc, header, error);
    case 1:
      return buildLevel1(member, methodId, packedSize, unpackedSize, dataCrc, header, error);
    case 2:
      return buildLevel2(member, methodId, packedSize, unpackedSize, dataCrc, header, error);
  }
  *error = "header level must be 0, 1 or 2";
  return false;
}
