// A sequence of RAR members of one format version (FUZZ_RAR_VERSION 15 or 20) decoded straight
// from arbitrary packed data, solid continuation included.
//   byte 0     bit 0: a solid archive
//   then up to four members, each: a flag byte (bit 0: continues the previous member, format
//   2.0), the unpacked size (3 bytes, little-endian, at most 256 KB), the data CRC-32 (4 bytes),
//   the packed size (2 bytes, little-endian, cut to what is left), the packed data
// Every member ends with at most its size written and at most one message; a solid archive
// stops at the first failed member, as the driver does.
#include <string.h>

#include <vector>

#include "tests/hardening/memory_platform.h"
#include "rar/rar_header.h"
#include "rar/rar_member.h"
#include "rarwin/rar_window.h"
#include "rardec/rardec.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"
#include "rarwin/rar_crc32.h"

namespace {

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint32_t take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
    return v;
  }
};

MemberHeader headerFor(uint32_t flags, int32_t packed, int32_t unpacked, uint32_t crc) {
  MemberHeader h;
  memset(&h, 0, sizeof h);
  h.blockType = kFileHeaderType;
  h.flags = uint16_t(flags);
  h.headerSize = kFileHeaderSize;
  h.packedSize = packed;
  h.unpackedSize = unpacked;
  h.hostOs = kHostWin32;
  h.fileCrc = crc;
  h.dosDate = 0x21;
  h.unpackVersion = FUZZ_RAR_VERSION;
  h.method = '3';
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int tables = (crc32BuildTable(), buildRar15Tables(), 1);
  (void)tables;
  if (size < 1) return 0;
  resetMemoryPlatform();
  memoryPlatform.module.assign(data, data + size);  // members' data is read in place
  memset(rarWindow.window, 0, sizeof rarWindow.window);
  rarWindow.flushStart = 0;
  runState = RunState();
  archiveFlags = (data[0] & 1) ? kArchiveSolid : 0;
  if (isSolidArchive()) resetRar15State(0);
  archiveInput.archiveFile = memoryModuleHandle();
  archiveInput.archiveSize = int32_t(size);

  Cursor c{data, size, 1};
  for (int member = 0; member < 4 && c.at < size; member++) {
    uint32_t flags = (c.take(1) & 1) && member > 0 ? kFileSolid : 0;
    int32_t unpacked = int32_t(c.take(3) & 0x3FFFF);
    uint32_t crc = c.take(4);
    size_t packed = c.take(2);
    if (packed > size - c.at) packed = size - c.at;
    archiveInput.bufferStart = archiveInput.bufferEnd = archiveInput.readPosition = 0;
    inputSeek(int32_t(c.at), kSeekBegin);
    MemberHeader header = headerFor(flags, int32_t(packed), unpacked, crc);
    c.at += packed;

    uint64_t before = memoryPlatform.totalWritten;
    size_t boxes = memoryPlatform.boxes.size();
    runState.outputFile = memorySinkHandle();
    runState.decodingActive = 1;
    int ok = decodeRarMember(header);
    runState.decodingActive = 0;
    uint64_t written = memoryPlatform.totalWritten - before;
    if (written > uint64_t(unpacked)) memoryViolation("more output than the member's size", "");
    if (ok && written != uint64_t(unpacked)) memoryViolation("complete member of the wrong size", "");
    if (memoryPlatform.boxes.size() - boxes > 1) memoryViolation("more than one message", "");
    if (!ok && isSolidArchive()) break;
  }
  sysCloseFile(archiveInput.archiveFile);
  return 0;
}
