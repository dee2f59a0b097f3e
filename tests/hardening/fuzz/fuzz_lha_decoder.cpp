// One LHA member decoded straight from arbitrary packed data, for the methods this target is
// built for (FUZZ_METHODS: three-character ids separated by commas, e.g. "lh4,lh5,lh6").
//   byte 0     the method: index into FUZZ_METHODS, modulo its length; the quotient's lowest
//              bit set: no vector unit for the decoders, which ask at the member's start
//              (lh1's scan in 32-bit code), as on old systems
//   bytes 1-3  the unpacked size, little-endian, at most 256 KB
//   the rest   the packed data
// Whatever the data, the member ends with result 1 and exactly its size written, or with
// result 0, at most its size written and exactly one message.
#include <string.h>

#include <string>
#include <vector>

#include "tests/hardening/memory_platform.h"
#include "platform/host/host_control.h"
#include "lha/lha_crc16.h"
#include "lha/lha_member.h"
#include "lha/lha_window.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"

namespace {

std::vector<std::string> methods() {
  std::vector<std::string> list;
  std::string all = FUZZ_METHODS;
  for (size_t at = 0; at + 3 <= all.size(); at += 4) list.push_back(all.substr(at, 3));
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> list = methods();
  static int tables = (crc16BuildTable(), 1);
  (void)tables;
  if (size < 4) return 0;
  const std::string& method = list[data[0] % list.size()];
  hostControl.vectorUnit = ((data[0] / list.size()) & 1) == 0;
  int32_t unpacked = int32_t((data[1] | data[2] << 8 | data[3] << 16) & 0x3FFFF);

  resetMemoryPlatform();
  memoryPlatform.module.assign(data + 4, data + size);
  memset(windowBuffer, 0, sizeof windowBuffer);
  runState = RunState();
  runState.totalUnpacked = unpacked;
  runState.outputFile = memorySinkHandle();
  archiveInput.archiveFile = memoryModuleHandle();
  archiveInput.archiveSize = int32_t(memoryPlatform.module.size());
  archiveInput.bufferStart = archiveInput.bufferEnd = archiveInput.readPosition = 0;

  LhaMemberRecord member;
  memcpy(member.method, method.data(), 3);
  member.packedSize = int32_t(memoryPlatform.module.size());
  member.unpackedSize = unpacked;
  member.dosStamp = 0x00210000;
  member.fileCrc = -1;
  runState.decodingActive = 1;
  int ok = decodeLhaMember(member);
  runState.decodingActive = 0;
  sysCloseFile(archiveInput.archiveFile);

  uint64_t written = memoryPlatform.totalWritten;
  if (ok && written != uint64_t(unpacked)) memoryViolation("complete member of the wrong size", method);
  if (!ok && written > uint64_t(unpacked)) memoryViolation("more output than the member's size", method);
  if (memoryPlatform.boxes.size() != (ok ? 0u : 1u))
    memoryViolation("not exactly one message per failure", method);
  return 0;
}
