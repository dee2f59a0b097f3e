// Constants of the LHA archive format as the writer produces it.
#pragma once
#include <cstdint>

namespace lha {

// Header field offsets shared by all levels.
constexpr int kMethodOffset = 2;  // "-lh5-": five bytes
constexpr int kPackedOffset = 7;  // packed size (level 1: skip size)
constexpr int kUnpackedOffset = 11;
constexpr int kTimeOffset = 15;  // MS-DOS time/date (levels 0, 1) or Unix seconds (level 2)
constexpr int kAttributeOffset = 19;
constexpr int kLevelOffset = 20;

// Levels 0 and 1: byte 0 is the size S counted from offset 2, byte 1 the byte-sum.
constexpr int kNameLengthOffset = 21;
constexpr int kNameOffset = 22;
constexpr int kMaxBaseSize = 255;  // S is one byte

// Level 2: the size is a 16-bit total; the fixed part is 26 bytes with the first size field.
constexpr int kLevel2CrcOffset = 21;
constexpr int kLevel2OsIdOffset = 23;
constexpr int kLevel2FirstExtension = 24;
constexpr int kMaxLevel2Size = 65535;

// Extended header types.
constexpr uint8_t kExtHeaderCrc = 0x00;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtDirectory = 0x02;
constexpr uint8_t kExtAttribute = 0x40;

constexpr uint8_t kSeparatorFF = 0xFF;  // directory separator of the extended headers

// MS-DOS attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

constexpr uint32_t kDosTime1980 = 0x00210000;  // 1980-01-01 00:00:00, the earliest MS-DOS time

// Static-Huffman methods (lh4, lh5, lh6).
constexpr int kCharSymbols = 510;  // 256 literals + match lengths 3..256
constexpr int kMinMatch = 3;
constexpr int kMaxMatchStatic = 256;
constexpr int kLengthSymbols = 19;         // code of the char code's lengths
constexpr int kLengthSpecialIndex = 3;     // a 2-bit zero run follows the third length
constexpr int kMaxCodeLength = 16;         // longest length the reader's table builder accepts
constexpr int kSmallPositionSymbols = 14;  // lh4, lh5: distances up to 8,192
constexpr int kLargePositionSymbols = 17;  // lh6: distances up to 65,536
constexpr int kMaxBlockSymbols = 65535;    // the block size field has 16 bits

// lh1: adaptive Huffman over 314 symbols, 4 KB reach, lengths 3..60.
constexpr int kLh1Symbols = 314;
constexpr int kLh1MaxMatch = 60;
constexpr int kLh1Window = 4096;

// lzs: 2 KB ring, lengths 2..17; lz5: 4 KB ring, lengths 3..18. Distance 0 is not a match,
// so the reach is one less than the ring.
constexpr int kLzsRing = 2048;
constexpr int kLzsStart = 2048 - 17;  // ring position of the member's first byte
constexpr int kLzsMinMatch = 2;
constexpr int kLzsMaxMatch = 17;
constexpr int kLz5Ring = 4096;
constexpr int kLz5Start = 4096 - 18;
constexpr int kLz5MinMatch = 3;
constexpr int kLz5MaxMatch = 18;

}  // namespace lha
