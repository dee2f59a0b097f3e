// The LHA archive writer: members from files, directory trees or memory, each with its own
// method, header level, name, time stamp and attribute, written to memory or to a file,
// optionally behind a self-extractor stub.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class LhaMethod { Lh0, Lz4, Lh1, Lh4, Lh5, Lh6, Lzs, Lz5 };

// How a code with one used symbol is sent (lh4, lh5, lh6): the count-0 form that names the
// symbol, or an ordinary code of one length-1 entry.
enum class OneSymbolForm { CountZero, LengthOne };

// Per member: how it is packed and what its header looks like. The defaults make an ordinary
// archive; the rest produce the unusual forms that tests need.
struct LhaMemberOptions {
  LhaMethod method = LhaMethod::Lh5;
  int level = 2;               // header level 0, 1 or 2
  int effort = 6;              // match search, 0 fastest to 9 best
  int blockSymbols = 65535;    // lh4-lh6: most symbols per block, 1 to 65,535
  bool zeroBlockSize = false;  // lh4-lh6: one block whose size field is 0
  OneSymbolForm oneSymbolForm = OneSymbolForm::CountZero;
  int window = 0;                // lh6: largest distance up to 65,536; 0: 32,768
  bool storeIfLarger = false;    // fall back to lh0 when packing does not make it smaller
  bool usePreset = false;        // matches may reach into what the reader's window holds
                                 // before the member (spaces; the lz5 pattern)
  uint8_t osId = 'M';            // levels 1 and 2
  int separator = -1;            // directory separator byte; -1: '\' at level 0, 0xFF above
  bool nameInExtension = false;  // level 1: the name in an extended header, not the base
  bool dataCrc = true;           // level 0: false leaves the data CRC out of the header
  bool damageDataCrc = false;    // stores a data CRC that does not match
  bool damageHeaderCrc = false;  // levels 1 and 2: a header CRC that does not match
  bool damageByteSum = false;    // levels 0 and 1: a byte-sum that does not match
};

struct LhaMember {
  std::string storedPath;         // code page 850 bytes, '/' between directories and name
  bool isDirectory = false;       // an "lhd" entry; storedPath names the directory
  uint32_t dosTime = 0x00210000;  // levels 0 and 1: MS-DOS date << 16 | time, local time
  uint32_t unixTime = 0;          // level 2: seconds since 1970-01-01 00:00:00 UTC
  uint8_t attribute = 0x20;       // MS-DOS attribute byte
  std::string sourcePath;         // file whose contents are read when writing, or empty
  std::vector<uint8_t> data;      // the contents when sourcePath is empty
  LhaMemberOptions options;
};

struct LhaArchive {
  std::vector<LhaMember> members;  // in archive order
  int threads = 0;                 // members packed at once; 0: one per processor
};

// "lh5" for LhaMethod::Lh5; parseLhaMethod is the inverse (false for an unknown name).
const char* lhaMethodName(LhaMethod method);
bool parseLhaMethod(const std::string& name, LhaMethod* method);

// UTF-8 to code page 850; false when the text is not UTF-8 or holds a character that code page
// 850 lacks or that LHA names cannot hold ('\' and U+00A0, whose byte 0xFF, are separators).
bool utf8ToCp850(const std::string& utf8, std::string* cp850);

// MS-DOS local date and time of a Unix time (clamped to 1980..2107), and back.
uint32_t dosTimeFromUnix(int64_t unixTime);
int64_t unixTimeFromDos(uint32_t dosTime);

// A member with explicit name (code page 850), contents, times and attribute.
void addLhaMemory(LhaArchive& archive, const std::string& storedPath, const std::vector<uint8_t>& data,
                  uint32_t dosTime, uint32_t unixTime, uint8_t attribute, const LhaMemberOptions& options);
// A file or directory tree of the file system, stored under storedPathUtf8 ('/'-separated
// UTF-8). A directory adds its entry and then its contents in name order; an empty stored path
// adds only the contents, at the top. Time and attribute come from the file (read-only when not
// writable, 0x10 for directories, 0x20 for files). False with a message when a name cannot be
// stored or the file cannot be read.
bool addLhaPath(LhaArchive& archive, const std::string& fsPath, const std::string& storedPathUtf8,
                const LhaMemberOptions& options, std::string* error);

// The archive: every member, then the end mark (one zero byte). False with a message when a
// header cannot hold a member or a file cannot be read.
bool writeLhaArchive(const LhaArchive& archive, std::vector<uint8_t>& out, std::string* error);
// The stub padded with zero bytes to a multiple of 512, so the archive that follows starts on a
// 512-byte boundary (the padding does not change the stub's XOR self-check).
void appendPaddedStub(std::vector<uint8_t>& out, const std::vector<uint8_t>& stub);
// Writes the archive to path, behind stubPath's contents when stubPath is not empty.
bool writeLhaArchiveFile(const LhaArchive& archive, const std::string& path, const std::string& stubPath,
                         std::string* error);

// The packed data of one member's contents, and its header (level, name, CRC as in options).
void packLhaData(const std::vector<uint8_t>& data, const LhaMemberOptions& options,
                 std::vector<uint8_t>& packed);
bool buildLhaHeader(const LhaMember& member, const char* methodId, uint32_t packedSize, uint32_t unpackedSize,
                    uint16_t dataCrc, std::vector<uint8_t>& header, std::string* error);
