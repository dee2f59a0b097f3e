// Where the archive ends in a signed program file. Signing appends the certificate table to the
// finished file, 8-aligned with zero bytes, and enters its offset and size in data directory 4
// of the optional header; both lie behind the archive and belong to none of its blocks.
#include "archive_input.h"
#include "settings.h"
#include "shell/self_check.h"

constexpr int32_t kMaxAlignment = 7;

static uint32_t wordAt(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The offset of a certificate table that ends exactly at the end of the file, fileSize if there
// is none, -1 after a failed read.
static int32_t certificateTableStart(int32_t fileSize) {
  unsigned char field[kCertificateEntrySize];
  uint32_t size = uint32_t(fileSize);
  if (size < kPeOffsetField + 4) return fileSize;
  if (!inputSeek(kPeOffsetField, kSeekBegin) || !inputRead(field, 4)) return -1;
  uint32_t peOffset = wordAt(field);
  if (peOffset >= size || size - peOffset < kCertificateEntry + kCertificateEntrySize) return fileSize;
  if (!inputSeek(int32_t(peOffset + kCertificateEntry), kSeekBegin) ||
      !inputRead(field, kCertificateEntrySize)) {
    return -1;
  }
  uint32_t start = wordAt(field);
  uint32_t length = wordAt(field + 4);
  if (length == 0 || start > size || length != size - start) return fileSize;
  return int32_t(start);
}

int findArchiveEnd(int32_t fileSize) {
  archiveInput.archiveSize = fileSize;
  archiveInput.alignmentPadding = 0;
  int32_t end = certificateTableStart(fileSize);
  if (end < 0) return 0;
  archiveInput.archiveSize = end;
  if (kCountsAlignment && end != fileSize) {
    unsigned char tail[kMaxAlignment];
    int32_t count = end < kMaxAlignment ? end : kMaxAlignment;
    if (!inputSeek(end - count, kSeekBegin) || !inputRead(tail, count)) return 0;
    int32_t zeros = 0;
    while (zeros < count && tail[count - 1 - zeros] == 0) zeros++;
    archiveInput.alignmentPadding = zeros;
  }
  return inputSeek(0, kSeekBegin);
}
