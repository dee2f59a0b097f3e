// The RAR file header as the stub holds it, the archive flags of the main header, and the
// block walk over the archive.
#pragma once
#include <stdint.h>

constexpr uint8_t kFileHeaderType = 0x74;    // blockType of a file header
constexpr int32_t kBaseHeaderSize = 7;       // headerCrc, blockType, flags, headerSize
constexpr int32_t kFileHeaderSize = 32;      // the fixed bytes of a file header
constexpr int32_t kMainHeaderSize = 13;      // the main header bytes read behind the marker
constexpr uint16_t kBlockHasAddedSize = 0x8000;  // other blocks: a 4-byte addedSize follows

// File header flags.
constexpr uint16_t kFileSplitBefore = 0x01;  // data continues from a previous volume
constexpr uint16_t kFileSplitAfter = 0x02;   // data continues in a next volume
constexpr uint16_t kFileEncrypted = 0x04;
constexpr uint16_t kFileSolid = 0x10;        // format 2.0: continues the previous member's state
constexpr uint16_t kFileDirectoryMask = 0xE0;  // all set: a directory (unpack version 20)

constexpr uint16_t kArchiveSolid = 0x08;     // archiveFlags: a solid archive

// Host systems (hostOs): up to Win32 the attributes are a DOS attribute word; Unix and BeOS
// store permission bits; of other systems nothing is known.
constexpr uint8_t kHostWin32 = 2;            // hostOs whose names are in the ANSI code page
constexpr uint8_t kHostOsUnix = 3;
constexpr uint8_t kHostOsBeOs = 5;
constexpr uint32_t kOwnerWritable = 0200;    // the permission bit whose absence is read-only

// The 32 fixed bytes of a file header, exactly as they are stored (little-endian, unaligned).
#pragma pack(push, 1)
struct MemberHeader {
  uint16_t headerCrc;      // low 16 bits of the CRC-32 over bytes 2..31 and the name
  uint8_t blockType;       // kFileHeaderType
  uint16_t flags;          // kFile* bits
  uint16_t headerSize;     // header bytes from the first, at least 32 + nameSize
  int32_t packedSize;      // packed data behind the header; negative is corrupt
  int32_t unpackedSize;    // bytes of output; negative is corrupt
  uint8_t hostOs;          // 2: Win32 (ANSI names); 0..2: DOS-style attributes; 3, 5: permissions
  uint32_t fileCrc;        // CRC-32 of the unpacked data
  uint16_t dosTime;        // MS-DOS time of last modification, local
  uint16_t dosDate;        // MS-DOS date of last modification, local
  uint8_t unpackVersion;   // 15 or 20
  uint8_t method;          // '0' (stored) to '5'
  uint16_t nameSize;       // bytes of the name behind the fixed bytes
  uint32_t attributes;     // DOS word or permissions by hostOs; see memberAttributes
};
#pragma pack(pop)
static_assert(sizeof(MemberHeader) == kFileHeaderSize, "a file header has 32 fixed bytes");

// Set by locateRarArchive for the whole run; only kArchiveSolid is consulted.
extern uint16_t archiveFlags;
inline int isSolidArchive() { return (archiveFlags & kArchiveSolid) != 0; }

// The file header of the member being handled by the driver (second pass).
extern MemberHeader memberHeader;

// Finds the marker behind the stub, checks the stub, reads the main header. Returns the offset
// behind the main header (read position there), -1 after a failed read or self-check, -2 if no
// marker was found. Every negative result has shown its message and set errorFlag.
int32_t locateRarArchive();
// Completes the stored marker; the very first action of the program.
void completeRarMarker();

// Walks from the block at offset (the read position) to the next file header. Returns its
// offset with the 32 fixed bytes in header and the read position at its name; -2 at the end of
// the file exactly at a block boundary; -1 after a failed read or seek, a block that would not
// move the walk forward, or a cancel.
int32_t nextFileHeader(MemberHeader* header, int32_t offset);
// The header CRC matches (over bytes 2..31 and the name) and headerSize holds the name.
int checkFileHeader(const MemberHeader* header, const unsigned char* name);
// Directory entry: unpackedSize 0 and either attribute 0x10 with hostOs <= 2, or unpack
// version 20 with all of the flags 0xE0.
int isDirectoryEntry(const MemberHeader* header);
// The attributes to apply, in DOS form: the stored word up to Win32; for permission bits
// read-only exactly when the owner may not write, and the archive bit for a file; for other
// systems only the archive bit for a file. Never hidden or system from a system that has none.
uint32_t memberAttributes(const MemberHeader* header, int isDirectory);

// CRC-32 of ISO 3309 (reflected 0xEDB88320), one running register for the program.
void crc32BuildTable();
void crc32Reset();
void crc32Update(const unsigned char* bytes, int32_t count);
uint32_t crc32Value();
