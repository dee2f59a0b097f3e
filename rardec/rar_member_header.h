// The RAR file header as the stub holds it and the archive flags of the main header: what the
// container reads and hands to the decoders.
#pragma once
#include <stdint.h>

constexpr uint8_t kFileHeaderType = 0x74;        // blockType of a file header
constexpr int32_t kBaseHeaderSize = 7;           // headerCrc, blockType, flags, headerSize
constexpr int32_t kFileHeaderSize = 32;          // the fixed bytes of a file header
constexpr int32_t kMainHeaderSize = 13;          // the main header bytes read behind the marker
constexpr uint16_t kBlockHasAddedSize = 0x8000;  // other blocks: a 4-byte addedSize follows

// File header flags.
constexpr uint16_t kFileSplitBefore = 0x01;  // data continues from a previous volume
constexpr uint16_t kFileSplitAfter = 0x02;   // data continues in a next volume
constexpr uint16_t kFileEncrypted = 0x04;
constexpr uint16_t kFileSolid = 0x10;          // format 2.0: continues the previous member's state
constexpr uint16_t kFileDirectoryMask = 0xE0;  // all set: a directory (unpack version 20)

constexpr uint16_t kArchiveSolid = 0x08;  // archiveFlags: a solid archive

// Host systems (hostOs): up to Win32 the attributes are a DOS attribute word; Unix and BeOS
// store permission bits; of other systems nothing is known.
constexpr uint8_t kHostWin32 = 2;  // hostOs whose names are in the ANSI code page
constexpr uint8_t kHostOsUnix = 3;
constexpr uint8_t kHostOsBeOs = 5;
constexpr uint32_t kOwnerWritable = 0200;  // the permission bit whose absence is read-only

// The 32 fixed bytes of a file header, exactly as they are stored (little-endian, unaligned).
#pragma pack(push, 1)
struct MemberHeader {
  uint16_t headerCrc;     // low 16 bits of the CRC-32 over bytes 2..31 and the name
  uint8_t blockType;      // kFileHeaderType
  uint16_t flags;         // kFile* bits
  uint16_t headerSize;    // header bytes from the first, at least 32 + nameSize
  int32_t packedSize;     // packed data behind the header; negative is corrupt
  int32_t unpackedSize;   // bytes of output; negative is corrupt
  uint8_t hostOs;         // 2: Win32 (ANSI names); 0..2: DOS-style attributes; 3, 5: permissions
  uint32_t fileCrc;       // CRC-32 of the unpacked data
  uint16_t dosTime;       // MS-DOS time of last modification, local
  uint16_t dosDate;       // MS-DOS date of last modification, local
  uint8_t unpackVersion;  // 15 or 20
  uint8_t method;         // '0' (stored) to '5'
  uint16_t nameSize;      // bytes of the name behind the fixed bytes
  uint32_t attributes;    // DOS word or permissions by hostOs; see memberAttributes
};
#pragma pack(pop)
static_assert(sizeof(MemberHeader) == kFileHeaderSize, "a file header has 32 fixed bytes");

// Set by locateRarArchive for the whole run; only kArchiveSolid is consulted.
extern uint16_t archiveFlags;
inline int isSolidArchive() { return (archiveFlags & kArchiveSolid) != 0; }
