// Reading every header of an existing LHA or RAR archive the way the stubs will, to refuse
// before anything is written what a stub would refuse at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ArchiveKind { None, Lha, Rar };

// The attributes one member comes out with on Windows, and where the header stores them, so
// that they can be rewritten.
struct MemberAttributes {
  std::string member;          // the stored path as shown in messages
  uint32_t applied = 0;        // the bits 0x27 the stub applies (RAR: by the host system)
  size_t header = 0;           // offset of the member's header in the data
  int lhaLevel = -1;           // LHA header level; -1 for a RAR file header
  size_t headerLength = 0;     // LHA: the whole header; RAR: the 32 fixed bytes and the name
  size_t headerCrcField = 0;   // LHA: offset of the header CRC in the header; 0 if none
  std::vector<size_t> stored;  // offsets in the header of the bytes the attributes come from
};

struct ArchiveScan {
  ArchiveKind kind = ArchiveKind::None;
  size_t start = 0;  // offset of the first header (the RAR marker)
  int files = 0;     // members the stub unpacks as files
  int directories = 0;
  int64_t unpackedBytes = 0;
  size_t alignment = 0;               // zero bytes at the end that may follow the last block (signed files)
  std::vector<std::string> problems;  // each names the member and the reason; empty: accepted
  std::vector<std::string> notes;     // what the user should know but need not mend
  std::vector<MemberAttributes> attributes;  // of every member the stub unpacks
};

// Largest prefix in front of an LHA archive that is recognised without being asked for.
constexpr size_t kPrefixSearch = 65536;

// The kind of archive data holds: RAR when it begins with the marker, LHA when an LHA header
// begins at offset 0 or a valid one within the first kPrefixSearch bytes; start is set.
ArchiveKind detectArchive(const std::vector<uint8_t>& data, size_t* start);

// Every header from start on, as the stubs read them.
void scanLhaArchive(const std::vector<uint8_t>& data, size_t start, ArchiveScan& scan);
void scanRarArchive(const std::vector<uint8_t>& data, size_t start, ArchiveScan& scan);

// The archive inside a finished self-extractor of the given kind: LHA at the first header on
// a 512-byte boundary within 64 KB, RAR at its marker. False when there is none.
bool findEmbeddedArchive(const std::vector<uint8_t>& data, ArchiveKind kind, size_t* start);

// Whether a valid LHA header begins at pos; *damagedHeader tells a damaged one from none.
bool lhaHeaderAt(const std::vector<uint8_t>& data, size_t pos, bool* damagedHeader);
// Whether the RAR marker begins at pos.
bool rarMarkerAt(const std::vector<uint8_t>& data, size_t pos);
