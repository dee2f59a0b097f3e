// Arbitrary data packed by the RAR writer's compressors and unpacked by the stub's decoders,
// as one member or as two of a solid archive: the output must be the data, CRC-32 matching.
//   byte 0     bit 0: format 1.5 (else 2.0); bit 1: a solid archive of two members;
//              bits 2-4: method 1 to 5 (modulo 5, plus 1); bits 5-7: multimedia mode of 2.0
//              (0 auto, 1 off, 2-5 that many channels minus 1, 6 auto, 7 auto with both
//              members of a solid archive packed as one run)
//   byte 1     where the data is split between the two members (in 256ths); also the size of
//              the pieces the format 2.0 compressor parses on their own (4,096 + 61 x byte 1)
//   the rest   the data
#include <string.h>

#include <string>
#include <vector>

#include "tests/hardening/memory_platform.h"
#include "rar/rar_header.h"
#include "rar/rar_member.h"
#include "rarwin/rar_window.h"
#include "rardec/rardec.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"
#include "tools/rarpack/rar20_compress.h"
#include "tools/rarpack/rar_writer.h"
#include "rarwin/rar_crc32.h"

namespace {

int multimediaMode(int bits) {
  if (bits == 1) return kMultimediaOff;
  if (bits >= 2 && bits <= 5) return bits - 1;
  return kMultimediaAuto;
}

// Decodes one member whose packed data is the whole program file; 1 if it came out right.
bool decodes(const std::vector<uint8_t>& original, const std::vector<uint8_t>& packed, int version,
             int method, bool continues) {
  memoryPlatform.module = packed;
  memoryPlatform.nodes.erase("Z:\\WORK\\OUT\\MEMBER");
  runState.outputFile = sysCreateOutput("Z:\\WORK\\OUT\\MEMBER");
  archiveInput.archiveFile = memoryModuleHandle();
  archiveInput.archiveSize = int32_t(packed.size());
  archiveInput.bufferStart = archiveInput.bufferEnd = archiveInput.readPosition = 0;
  MemberHeader h;
  memset(&h, 0, sizeof h);
  h.blockType = kFileHeaderType;
  h.flags = continues ? kFileSolid : 0;
  h.headerSize = kFileHeaderSize;
  h.packedSize = int32_t(packed.size());
  h.unpackedSize = int32_t(original.size());
  h.hostOs = kHostWin32;
  h.fileCrc = rarCrc32(original.data(), original.size());
  h.dosDate = 0x21;
  h.unpackVersion = uint8_t(version);
  h.method = char('0' + method);
  runState.decodingActive = 1;
  int ok = decodeRarMember(h);
  runState.decodingActive = 0;
  sysCloseFile(archiveInput.archiveFile);
  sysCloseFile(runState.outputFile);
  return ok && memoryNode("Z:\\WORK\\OUT\\MEMBER")->data == original;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int tables = (crc32BuildTable(), buildRar15Tables(), 1);
  (void)tables;
  if (size < 2) return 0;
  int version = (data[0] & 1) ? 15 : 20;
  bool solid = (data[0] & 2) != 0;
  int method = (data[0] >> 2 & 7) % 5 + 1;
  std::vector<uint8_t> all(data + 2, data + size);
  size_t split = solid ? all.size() * data[1] / 256 : all.size();
  std::vector<std::vector<uint8_t>> parts = {std::vector<uint8_t>(all.begin(), all.begin() + long(split))};
  if (solid) parts.push_back(std::vector<uint8_t>(all.begin() + long(split), all.end()));

  resetMemoryPlatform();
  sysCreateDirectory("Z:\\WORK\\OUT");
  memset(rarWindow.window, 0x5A, sizeof rarWindow.window);  // no decoder may depend on it
  rarWindow.flushStart = 0;
  runState = RunState();
  archiveFlags = solid ? kArchiveSolid : 0;
  if (solid) resetRar15State(0);
  setRar20ChunkBytes(4096 + size_t(data[1]) * 61);
  setRar20Threads(1);  // the same bytes for every count; one keeps the runs fast
  std::vector<std::vector<uint8_t>> runPacked;
  bool asRun = version == 20 && solid && (data[0] >> 5) == 7 && !parts[0].empty() && !parts[1].empty();
  if (asRun) {
    std::string error;
    std::vector<Rar20RunMember> run = {{parts[0].data(), parts[0].size(), kMultimediaAuto},
                                       {parts[1].data(), parts[1].size(), kMultimediaAuto}};
    if (!compressRar20Run(run, method, false, runPacked, nullptr, error)) return 0;
  }
  for (size_t i = 0; i < parts.size(); i++) {
    CompressRequest request;
    request.data = parts[i].data();
    request.size = parts[i].size();
    request.method = method;
    request.continueSolid = i > 0;
    request.multimedia = multimediaMode(data[0] >> 5);
    std::vector<uint8_t> packed;
    std::string error;
    bool packedOk = asRun           ? (packed = runPacked[i], true)
                    : version == 20 ? compressRar20(request, packed, error)
                                    : compressRar15(request, packed, error);
    if (!packedOk) return 0;  // the writer refused (and says why): nothing to unpack
    if (!decodes(parts[i], packed, version, method, i > 0)) {
      memoryViolation("packed data of the writer not unpacked", "member " + std::to_string(i));
    }
  }
  return 0;
}
