// Writing RAR 1.5/2.0 archives: marker, main header, file headers with their CRC, other blocks,
// stored members, and compressed members through the compressor plug-ins. Host only.
//
// The writer can also produce the odd forms the extractor must refuse or survive (wrong CRCs,
// flags for encrypted or split members, extra header bytes, blocks of other types); every
// override in RarMember is off by default.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- Compressor plug-ins (rar20_compress.cpp, rar15_compress.cpp) ----

constexpr int kMultimediaAuto = -1;  // format 2.0: the compressor decides per member
constexpr int kMultimediaOff = 0;    // format 2.0: normal blocks only; 1..4: that many channels

struct CompressRequest {
  const uint8_t* data = nullptr;  // the member's unpacked bytes
  size_t size = 0;
  int method = 3;  // '1'..'5' as the number 1..5
  // Continue the state left by the previous compressed member of the same format (the member is
  // written as a solid continuation). False: a fresh start, as the decoder makes it.
  bool continueSolid = false;
  int multimedia = kMultimediaAuto;  // format 2.0 only
};

// Each appends the packed stream of one member to packed and returns true, or returns false
// with a reason in error. The compressor keeps whatever state a solid continuation needs in
// its own static storage, from one call to the next.
bool compressRar20(const CompressRequest& request, std::vector<uint8_t>& packed, std::string& error);
bool compressRar15(const CompressRequest& request, std::vector<uint8_t>& packed, std::string& error);

// ---- Archive writer ----

constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWin32Os = 2;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOs = 4;
constexpr uint8_t kHostBeOs = 5;

enum class DirectoryRule {
  Attribute,  // attributes bit 0x10 (needs hostOs <= 2)
  Flags,      // flags 0xE0 (needs unpack version 20)
  Both,
};

struct RarMember {
  std::string name;           // stored bytes of the name; '\\' or '/' as separator
  std::vector<uint8_t> data;  // unpacked contents (empty for a directory)
  bool directory = false;     // write a directory entry instead of a file
  DirectoryRule directoryRule = DirectoryRule::Both;
  uint32_t attributes = 0x20;  // as stored: DOS word (0x10 added for a directory) or mode
  uint16_t dosTime = 0x6000;   // 12:00:00
  uint16_t dosDate = 0x2821;   // 2000-01-01
  uint8_t hostOs = kHostWin32Os;
  uint8_t unpackVersion = 20;        // 15 or 20 (others only to test refusal)
  char method = '0';                 // '0' stored, '1'..'5' compressed (others only for refusal)
  int multimedia = kMultimediaAuto;  // format 2.0 compressor choice
  // Solid archives, format 2.0: continue the previous member's state (flag 0x10) where that is
  // possible (see addRarMember). Format 1.5 members of a solid archive always continue after the
  // first; the flag is written for them.
  bool continueSolid = true;
  uint16_t extraFlags = 0;                // OR-ed into flags: kFileSplit*, kFileEncrypted, ...
  std::vector<uint8_t> extraHeaderBytes;  // behind the name, counted in headerSize
  std::vector<uint8_t> packedOverride;    // written as the packed data instead of the real one
  // Odd forms: the field is written as given instead of the computed value.
  std::optional<uint32_t> fileCrc;
  std::optional<uint16_t> headerCrc;
  uint16_t headerCrcXor = 0;  // XORed into the stored header CRC (0: correct)
  std::optional<uint16_t> headerSize;
  std::optional<int32_t> packedSize;
  std::optional<int32_t> unpackedSize;
};

// A block of another type: base header, optional addedSize, further header bytes, added data.
struct RarBlock {
  uint8_t blockType = 0x7A;            // e.g. 0x75 comment, 0x7A subblock, 0x7B end of archive
  uint16_t flags = 0;                  // 0x8000 is set when addedData is not empty or addedSize given
  std::vector<uint8_t> headerBytes;    // header bytes behind the base header (and addedSize)
  std::vector<uint8_t> addedData;      // bytes behind the header, counted by addedSize
  std::optional<int32_t> addedSize;    // written instead of addedData.size()
  std::optional<uint16_t> headerSize;  // written instead of the computed one
};

struct RarArchiveOptions {
  bool solid = false;                      // archive flag 0x08
  uint16_t extraArchiveFlags = 0;          // further main header flags (not interpreted by the stub)
  uint16_t mainHeaderExtra = 0;            // bytes behind the 13 of the main header
  std::optional<uint16_t> mainHeaderSize;  // written instead of 13 + mainHeaderExtra
};

// What last went through the stub's decoding state (ring, shared MatchHistory) in a solid archive.
enum class DecodedLast {
  Nothing,  // no member yet (directories and empty stored members leave no trace)
  Rar15,    // a compressed format 1.5 member
  Rar20,    // a compressed format 2.0 member
  Stored,   // a stored member with data: it overwrote the start of the ring
};

struct RarWriter {
  std::vector<uint8_t> bytes;  // the archive so far, marker first
  bool solid = false;
  DecodedLast decodedLast = DecodedLast::Nothing;
  bool anyRar15 = false;  // a format 1.5 member was compressed already
  bool anyRar20 = false;  // a format 2.0 member was compressed already
  // A compressed format 2.0 member with data was decoded, so the decoder holds tables a solid
  // continuation can switch from (an empty member reads none; a fresh start keeps them).
  bool rar20Tables = false;
};

// Starts an archive: marker and main header.
void beginRarArchive(RarWriter& writer, const RarArchiveOptions& options);
// Appends one file or directory header with its packed data. False with error if the member
// cannot be compressed (the archive is then unchanged).
//
// Solid archives: both decoders write into the one ring and share MatchHistory, and a stored
// member overwrites the ring's start, while each compressor models only its own members. So a
// format 2.0 member continues (flag 0x10) only when it asks to, the member decoded last was a
// compressed 2.0 member and the decoder has read tables; otherwise it starts fresh. A format 1.5 member always continues the
// stream, so it is refused once anything but compressed 1.5 members has been decoded before it.
bool addRarMember(RarWriter& writer, const RarMember& member, std::string& error);
void addRarBlock(RarWriter& writer, const RarBlock& block);

// Progress of addRarMembers, read by other threads while it runs.
struct RarProgress {
  std::atomic<uint64_t> bytes{0};  // unpacked bytes of the members finished so far
  std::atomic<size_t> members{0};  // members finished so far
};

// Appends the members in order, decoded as addRarMember one after the other would have them,
// and counts them in progress (may be null). Format 2.0 members are compressed together: the
// members of a solid stream as one run (tables may carry on across members), the members of a
// plain archive side by side. threads: at most that many at once; 0: one per processor; the
// bytes written are the same for every count. False with error naming the member that failed.
bool addRarMembers(RarWriter& writer, const std::vector<RarMember>& members, int threads,
                   RarProgress* progress, std::string& error);
// The end-of-archive block 0x7B that archivers write (stepped over like any other block).
void addRarEndBlock(RarWriter& writer);

// CRC-32 (ISO 3309) of bytes, for headers and data.
uint32_t rarCrc32(const uint8_t* bytes, size_t count, uint32_t previous = 0);

// MS-DOS date and time (local) of a Unix time; 1980-01-01 for earlier times.
void dosDateTime(int64_t unixTime, uint16_t* dosDate, uint16_t* dosTime);
