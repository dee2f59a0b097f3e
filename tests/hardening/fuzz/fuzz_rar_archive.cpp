// Whole runs of the RAR stub's core over an arbitrary archive behind a stand-in stub: the
// marker search and self-check, the main header, the block walk, file headers and names,
// output paths, member output, stored members and both decoders, with scripted answers and
// injected faults.
#include "fuzz_run.h"
#include "shell/self_check.h"
#include "shell/format.h"

namespace {

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// 32 bytes of MS-DOS header whose fix-up word at offset 4 makes the self-check pass when the
// 7-byte marker follows directly.
std::vector<uint8_t> standInStub() {
  std::vector<uint8_t> stub(32, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  const char tag[] = "RSFX";
  for (int i = 0; i < 4; i++) stub[kStubTagOffset + i] = uint8_t(tag[i]);
  uint32_t check = kRarSelfCheckSeed ^ 0x21726152u ^ 0x0000071Au;
  for (size_t at = 0; at < stub.size(); at += 4) check ^= wordAt(stub, at);
  for (int i = 0; i < 4; i++) stub[4 + i] = uint8_t(check >> (8 * i));
  return stub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> stub = standInStub();
  static int started = (prepareFormatStartup(), 1);
  (void)started;
  if (size < kRunControlBytes) return 0;
  std::vector<uint8_t> file = stub;
  file.insert(file.end(), data + kRunControlBytes, data + size);
  setUpFuzzRun(data, std::move(file));
  runAndCheck();
  return 0;
}
