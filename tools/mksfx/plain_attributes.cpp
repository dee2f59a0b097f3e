// Hidden and system members of a wrapped archive. Archives made on other systems store their
// own protection bits where MS-DOS keeps attributes; the stub cannot tell them apart, so mksfx,
// which sees the whole archive first, names them and can write them plain.
#include "plain_attributes.h"

#include "crc16.h"
#include "rar_writer.h"

namespace {

constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kSystem = 0x04;
constexpr size_t kNamedMembers = 5;  // the report names this many, then counts the rest

bool isHiddenOrSystem(const MemberAttributes& a) { return (a.applied & (kHidden | kSystem)) != 0; }

std::string whichOf(uint32_t applied) {
  if ((applied & kHidden) && (applied & kSystem)) return "hidden, system";
  return applied & kHidden ? "hidden" : "system";
}

void putLe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// The byte-sum first: the header CRC of a level-1 header covers it.
void rewriteLhaChecks(uint8_t* header, const MemberAttributes& a) {
  if (a.lhaLevel <= 1) {
    uint8_t sum = 0;
    for (size_t i = 0; i < header[0]; i++) sum = static_cast<uint8_t>(sum + header[2 + i]);
    header[1] = sum;
  }
  if (a.headerCrcField != 0) {
    putLe16(header + a.headerCrcField, 0);
    putLe16(header + a.headerCrcField, updateCrc16(0, header, a.headerLength));
  }
}

// A RAR header CRC is the low half of the CRC-32 from behind the CRC field through the name.
void rewriteRarCheck(uint8_t* header, const MemberAttributes& a) {
  putLe16(header, rarCrc32(header + 2, a.headerLength - 2) & 0xFFFF);
}

}  // namespace

std::string hiddenOrSystemReport(const ArchiveScan& scan, bool writtenPlain) {
  std::string names;
  size_t count = 0;
  for (const MemberAttributes& a : scan.attributes) {
    if (!isHiddenOrSystem(a)) continue;
    if (count++ < kNamedMembers) {
      names += (names.empty() ? "'" : ", '") + a.member + "'" +
               (writtenPlain ? "" : " (" + whichOf(a.applied) + ")");
    }
  }
  if (count == 0) return "";
  if (count > kNamedMembers) names += " and " + std::to_string(count - kNamedMembers) + " more";
  std::string members = std::to_string(count) + (count == 1 ? " member" : " members");
  if (writtenPlain) {
    return members + " written with plain attributes (hidden and system dropped, read-only kept): " + names;
  }
  return "warning: " + members + " would come out hidden or system on Windows: " + names +
         "; --plain-attributes writes them plain";
}

void writePlainAttributes(std::vector<uint8_t>& data, const ArchiveScan& scan) {
  for (const MemberAttributes& a : scan.attributes) {
    if (!isHiddenOrSystem(a)) continue;
    uint8_t* header = data.data() + a.header;
    for (size_t offset : a.stored)
      header[offset] = static_cast<uint8_t>(header[offset] & ~(kHidden | kSystem));
    if (scan.kind == ArchiveKind::Lha)
      rewriteLhaChecks(header, a);
    else
      rewriteRarCheck(header, a);
  }
}
