// Arbitrary data packed by the LHA writer's encoders and unpacked by the stub's decoders: the
// output must be the data, with its CRC-16 matching the writer's.
//   byte 0     the method: lh1, lh4, lh5, lh6, lzs, lz5 (modulo 6); the quotient's lowest
//              bit set: no vector unit for the decoders, which ask at the member's start
//              (lh1's scan in 32-bit code), as on old systems
//   byte 1     bits 0-3: effort (modulo 10); bit 4: codes of one symbol as length-1 codes;
//              bits 5-7: symbols per block, 2^(bits + 6) (64 to 8192)
//   the rest   the data
#include <string.h>

#include <vector>

#include "tests/hardening/memory_platform.h"
#include "platform/host/host_control.h"
#include "lha/lha_crc16.h"
#include "lha/lha_member.h"
#include "lha/lha_window.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"
#include "tools/lhapack/crc16.h"
#include "tools/lhapack/lha_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int tables = (crc16BuildTable(), 1);
  (void)tables;
  if (size < 2) return 0;
  static const LhaMethod kMethods[6] = {LhaMethod::Lh1, LhaMethod::Lh4, LhaMethod::Lh5,
                                        LhaMethod::Lh6, LhaMethod::Lzs, LhaMethod::Lz5};
  LhaMemberOptions options;
  options.method = kMethods[data[0] % 6];
  hostControl.vectorUnit = ((data[0] / 6) & 1) == 0;
  options.effort = (data[1] & 15) % 10;
  options.oneSymbolForm = (data[1] & 16) ? OneSymbolForm::LengthOne : OneSymbolForm::CountZero;
  options.blockSymbols = 1 << (((data[1] >> 5) & 7) + 6);
  std::vector<uint8_t> original(data + 2, data + size);
  std::vector<uint8_t> packed;
  packLhaData(original, options, packed);

  resetMemoryPlatform();
  memoryPlatform.module = packed;
  memset(windowBuffer, 0x5A, sizeof windowBuffer);  // no decoder may depend on old contents
  runState = RunState();
  runState.totalUnpacked = int32_t(original.size());
  sysCreateDirectory("Z:\\WORK\\OUT");
  runState.outputFile = sysCreateOutput("Z:\\WORK\\OUT\\MEMBER");
  archiveInput.archiveFile = memoryModuleHandle();
  archiveInput.archiveSize = int32_t(packed.size());
  archiveInput.bufferStart = archiveInput.bufferEnd = archiveInput.readPosition = 0;

  LhaMemberRecord member;
  memcpy(member.method, lhaMethodName(options.method) + 0, 3);
  member.packedSize = int32_t(packed.size());
  member.unpackedSize = int32_t(original.size());
  member.dosStamp = 0x00210000;
  // The writer's own byte-table CRC: the stub's folded one, taken per flush, must agree.
  member.fileCrc = int32_t(updateCrc16(0, original.data(), original.size()));
  runState.decodingActive = 1;
  int ok = decodeLhaMember(member);
  runState.decodingActive = 0;
  sysCloseFile(archiveInput.archiveFile);
  sysCloseFile(runState.outputFile);
  if (!ok) memoryViolation("packed data of the writer not unpacked", lhaMethodName(options.method));
  if (memoryNode("Z:\\WORK\\OUT\\MEMBER")->data != original) memoryViolation("unpacked data differs", "");
  return 0;
}
