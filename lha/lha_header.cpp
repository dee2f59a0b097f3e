#include "lha_header.h"
#include "lha_crc16.h"
#include "lha_window.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"

HeaderPart namePart;
HeaderPart directoryPart;
int32_t headerLength;
int32_t lhaFileCrc;

constexpr int32_t kFixedBytes = 21;  // read first: enough for the level byte at 20
constexpr int32_t kLevelOffset = 20;
constexpr int32_t kNameLengthOffset = 21;  // levels 0 and 1
constexpr int32_t kNameOffset = 22;        // levels 0 and 1; the data CRC follows the name
constexpr int32_t kLevel2CrcOffset = 21;
constexpr int32_t kLevel2OsOffset = 23;
constexpr int32_t kLevel2FirstSize = 24;
constexpr int32_t kLevel2Minimum = 26;
// The size byte of levels 0 and 1 counts the header from the method on: 20 bytes up to the name
// length, the name, then the data CRC; level 1 adds the OS id and the first extended size.
constexpr int32_t kLevel01Minimum = 20;
constexpr int32_t kCrcBytes = 2;
constexpr int32_t kSizeFieldBytes = 2;  // an extended header's size field
constexpr unsigned char kDosEndOfFile = 0x1A;
constexpr unsigned char kOsMsdos = 'M';
constexpr uint32_t kDos1980 = 0x210000;  // 1980-01-01 00:00:00 as MS-DOS date and time

// Extended header types.
constexpr unsigned char kExtHeaderCrc = 0x00;
constexpr unsigned char kExtFileName = 0x01;
constexpr unsigned char kExtDirectory = 0x02;
constexpr unsigned char kExtAttribute = 0x40;

static unsigned char* const header = windowBuffer;

// What the extended headers of one header told.
struct ExtendedInfo {
  int32_t crcOffset;      // offset of the header CRC's two bytes, or -1
  int32_t attribute;      // attribute to store at offset 19
  int32_t takeAttribute;  // 1 if attribute headers count (the OS id is 'M')
};

uint32_t headerWord(int32_t offset) { return header[offset] | (uint32_t(header[offset + 1]) << 8); }

uint32_t headerLong(int32_t offset) { return headerWord(offset) | (headerWord(offset + 2) << 16); }

static void putLong(int32_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) header[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

static int isSeparator(unsigned char c) { return c == '\\' || c == '/' || c == 0xFF; }

static int32_t bytesLeft() { return archiveInput.archiveSize - archiveInput.readPosition; }

static int hasMethodDashes() { return header[kMethodOffset] == '-' && header[kMethodOffset + 4] == '-'; }

static int isDirectoryMethod() { return header[3] == 'l' && header[4] == 'h' && header[5] == 'd'; }

// Splits namePart at its last separator: the part in front becomes directoryPart.
static void splitName() {
  int32_t k = namePart.length;
  while (k > 0 && !isSeparator(header[namePart.start + k - 1])) k--;
  directoryPart = {namePart.start, k};
  namePart = {namePart.start + k, namePart.length - k};
}

// A nameless directory entry takes the last component of its directory as its name.
static void nameDirectoryEntry() {
  int32_t r = directoryPart.length;
  int32_t k = r;
  if (k > 0 && isSeparator(header[directoryPart.start + k - 1])) k--;  // trailing separator
  int32_t end = k;
  while (k > 0 && !isSeparator(header[directoryPart.start + k - 1])) k--;
  if (end > k) {
    namePart = {directoryPart.start + k, end - k};
    directoryPart.length = k;
  }
}

// Handles one extended header: type at offset, data behind it, size bytes in all. 0 if it
// breaks a rule.
static int takeExtendedHeader(int32_t offset, int32_t size, ExtendedInfo* info) {
  unsigned char type = header[offset];
  HeaderPart data = {offset + 1, size - 3};
  switch (type) {
    case kExtHeaderCrc:
      if (size < 5 || info->crcOffset >= 0) return 0;
      info->crcOffset = data.start;
      return 1;
    case kExtFileName:
      if (namePart.length > 0) return 0;
      namePart = data;
      return 1;
    case kExtDirectory:
      if (directoryPart.length > 0) return 0;
      directoryPart = data;
      return 1;
    case kExtAttribute:
      if (size < 4) return 0;
      if (info->takeAttribute) info->attribute = header[data.start];
      return 1;
    default:
      return 1;
  }
}

// The name rules shared by levels 1 and 2 once the extended headers are read. 0: no name.
static int settleName() {
  if (directoryPart.length == 0 && namePart.length > 0) splitName();
  if (namePart.length == 0 && isDirectoryMethod()) nameDirectoryEntry();
  return namePart.length > 0;
}

// Checks the header CRC (if any), then stores the normalised attribute and packed size.
static int finishHeader(const ExtendedInfo& info, uint32_t packedSize) {
  if (info.crcOffset >= 0) {
    uint32_t stored = headerWord(info.crcOffset);
    header[info.crcOffset] = 0;
    header[info.crcOffset + 1] = 0;
    crc16Reset();
    crc16Update(header, headerLength);
    if (crc16Value() != stored) return 0;
  }
  header[kAttributeOffset] = static_cast<unsigned char>(info.attribute);
  putLong(kPackedOffset, packedSize);
  return 1;
}

// Level 0 after the common checks; S is the header size byte, N the name length.
static int readLevel0(int32_t s, int32_t n) {
  if (s - n < kLevel01Minimum || s - n == kLevel01Minimum + 1) return 0;  // no CRC or all of it
  // The data CRC lies behind the name as stored, before a directory's separator is dropped.
  lhaFileCrc = s - n >= kLevel01Minimum + kCrcBytes ? int32_t(headerWord(kNameOffset + n)) : -1;
  namePart = {kNameOffset, n};
  splitName();
  if (isDirectoryMethod() && n > 0 && namePart.length == 0) {
    n--;
    header[kNameLengthOffset] = static_cast<unsigned char>(n);
    namePart = {kNameOffset, n};
    splitName();
  }
  headerLength = s + 2;
  ExtendedInfo info = {-1, header[kAttributeOffset], 0};
  return finishHeader(info, headerLong(kPackedOffset));
}

// Level 1 with its chain of extended headers, read one after another behind the base header.
static int readLevel1(int32_t s, int32_t n) {
  namePart = {kNameOffset, n};
  directoryPart = {kNameOffset, 0};
  int32_t osOffset = kNameOffset + n + kCrcBytes;
  int hasOs = s - n >= kLevel01Minimum + kCrcBytes + 1 + kSizeFieldBytes;
  ExtendedInfo info = {-1, header[kAttributeOffset], hasOs && header[osOffset] == kOsMsdos};
  int32_t o = s;
  int32_t e = int32_t(headerWord(o));
  while (e != 0) {
    // The chain and the next size field stay within the header buffer.
    if (o + e + kSizeFieldBytes > kLhaWindowSize || e < 3) return 0;
    if (bytesLeft() < e) return 0;
    if (!inputRead(header + o + 2, e)) return 0;
    if (!takeExtendedHeader(o + 2, e, &info)) return 0;
    o += e;
    e = int32_t(headerWord(o));
  }
  if (!settleName()) return 0;
  int hasCrc = s - n >= kLevel01Minimum + kCrcBytes + kSizeFieldBytes;
  lhaFileCrc = hasCrc ? int32_t(headerWord(kNameOffset + n)) : -1;
  headerLength = o + 2;
  return finishHeader(info, headerLong(kPackedOffset) - uint32_t(o - s));
}

// Levels 0 and 1: a size byte and a byte-sum in front of the fields. *damaged as for
// readLhaHeader; returns 1 with a header.
static int readLevel01(int* damaged) {
  int32_t s = header[0];
  if (s < kLevel01Minimum) return 0;
  // A DOS end-of-file mark that does not read as a header ends the archive quietly.
  int quietEnd = header[0] == kDosEndOfFile && !runState.errorFlag;
  *damaged = 1;
  if (bytesLeft() < s + 2 - kFixedBytes) {
    *damaged = !quietEnd;
    return 0;
  }
  if (!inputRead(header + kFixedBytes, s + 2 - kFixedBytes)) return 0;
  uint32_t sum = 0;
  for (int32_t i = 2; i < s + 2; i++) sum += header[i];
  if ((sum & 0xFF) != header[1]) {
    *damaged = !quietEnd;
    return 0;
  }
  if (!hasMethodDashes()) return 0;
  int32_t n = header[kNameLengthOffset];
  int ok = header[kLevelOffset] == 1 && s - n >= kLevel01Minimum + kSizeFieldBytes ? readLevel1(s, n)
                                                                                   : readLevel0(s, n);
  *damaged = !ok;
  return ok;
}

// Level 2: the whole header, extended headers included, in one piece of S bytes.
static int readLevel2(int* damaged) {
  int32_t s = int32_t(headerWord(0));
  if (s < kLevel2Minimum) return 0;
  *damaged = 1;
  if (bytesLeft() < s - kFixedBytes) return 0;
  if (!inputRead(header + kFixedBytes, s - kFixedBytes)) return 0;
  if (!hasMethodDashes()) return 0;
  namePart = {0, 0};
  directoryPart = {0, 0};
  ExtendedInfo info = {-1, header[kAttributeOffset], header[kLevel2OsOffset] == kOsMsdos};
  int32_t o = kLevel2FirstSize;
  for (;;) {
    int32_t e = int32_t(headerWord(o));
    if (e == 0 && o >= s - 3) break;  // at most one padding byte behind the last size field
    if (o + e > s - 2 || e < 3) return 0;
    if (!takeExtendedHeader(o + 2, e, &info)) return 0;
    o += e;
  }
  if (!settleName() || info.crcOffset < 0) return 0;
  lhaFileCrc = int32_t(headerWord(kLevel2CrcOffset));
  headerLength = s;
  uint16_t dosDate, dosTime;
  uint32_t dosStamp = kDos1980;
  if (sysUnixTimeToDos(headerLong(kDosTimeOffset), &dosDate, &dosTime)) {
    dosStamp = (uint32_t(dosDate) << 16) | dosTime;
  }
  if (!finishHeader(info, headerLong(kPackedOffset))) return 0;
  putLong(kDosTimeOffset, dosStamp);
  *damaged = 0;
  return 1;
}

unsigned char* readLhaHeader(int* damaged) {
  *damaged = 0;
  if (bytesLeft() < kFixedBytes) return 0;
  if (!inputRead(header, kFixedBytes)) {
    *damaged = 1;
    return 0;
  }
  if (header[0] == 0) return 0;
  int found;
  switch (header[kLevelOffset]) {
    case 0:
    case 1:
      found = readLevel01(damaged);
      break;
    case 2:
      found = readLevel2(damaged);
      break;
    default:
      *damaged = header[0] != kDosEndOfFile;
      found = 0;
  }
  return found ? header : 0;
}
