// Telling archives from other files by their content, and finding the archive inside a
// finished self-extractor where its stub finds it.
#include "archive_scan.h"

namespace {

// Where the LHA stub looks: 512-byte boundaries up to 64 KB.
constexpr size_t kLhaAlignment = 512;
constexpr size_t kLhaLastStart = 65536;

bool looksLikeLhaMethod(const std::vector<uint8_t>& data, size_t pos) {
  return data.size() - pos >= 7 && data[pos + 2] == '-' && data[pos + 3] == 'l' && data[pos + 6] == '-';
}

}  // namespace

ArchiveKind detectArchive(const std::vector<uint8_t>& data, size_t* start) {
  *start = 0;
  if (rarMarkerAt(data, 0)) return ArchiveKind::Rar;
  bool damaged;
  // A damaged first header still makes an archive, so that the damage is reported.
  if (looksLikeLhaMethod(data, 0) && (lhaHeaderAt(data, 0, &damaged) || damaged)) return ArchiveKind::Lha;
  for (size_t pos = 1; pos < kPrefixSearch && pos < data.size(); ++pos) {
    if (looksLikeLhaMethod(data, pos) && lhaHeaderAt(data, pos, &damaged)) {
      *start = pos;
      return ArchiveKind::Lha;
    }
  }
  return ArchiveKind::None;
}

bool findEmbeddedArchive(const std::vector<uint8_t>& data, ArchiveKind kind, size_t* start) {
  if (kind == ArchiveKind::Rar) {
    for (size_t pos = 0; pos < data.size(); ++pos) {
      if (rarMarkerAt(data, pos)) {
        *start = pos;
        return true;
      }
    }
    return false;
  }
  bool damaged;
  for (size_t pos = kLhaAlignment; pos <= kLhaLastStart && pos < data.size(); pos += kLhaAlignment) {
    if (looksLikeLhaMethod(data, pos) && (lhaHeaderAt(data, pos, &damaged) || damaged)) {
      *start = pos;
      return true;
    }
  }
  return false;
}
