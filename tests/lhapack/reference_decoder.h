// A slow, plain reader of LHA packed data for checking the writer without the stub: it follows
// the reading rules step by step (window presets, end rule) with no shared code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Decodes a member of the method ("lh0", "lh1", ... "lz5") into unpackedSize bytes. False
// (with a reason) when the data is damaged, ends early or leaves more than 8 bits unread.
bool referenceDecode(const std::string& method, const std::vector<uint8_t>& packed, size_t unpackedSize,
                     std::vector<uint8_t>& out, std::string* reason);

// One member as a reader sees it in an archive.
struct ReferenceMember {
  std::string method;
  int level;
  std::string directory;  // with trailing separator, separators as stored
  std::string name;
  uint32_t packedSize;
  uint32_t unpackedSize;
  uint32_t time;              // as stored: MS-DOS (levels 0, 1) or Unix (level 2)
  uint8_t attribute;          // after the attribute extended header
  int32_t dataCrc;            // -1 when the header has none
  std::vector<uint8_t> data;  // the decoded contents
};

// Reads every member of an archive that starts at offset start, up to the end mark. False
// with a reason for a damaged header (sum, CRC, layout) or damaged data.
bool referenceReadArchive(const std::vector<uint8_t>& file, size_t start,
                          std::vector<ReferenceMember>& members, std::string* reason);

uint16_t referenceCrc16(const std::vector<uint8_t>& data);
