// Whole runs of the LHA stub's core over arbitrary program files: archive location and the
// self-check, the header reader of all three levels, the driver's two passes, output paths,
// member output and every decoder, with scripted answers and injected faults.
#include "fuzz_run.h"
#include "shell/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRunControlBytes) return 0;
  setUpFuzzRun(data, std::vector<uint8_t>(data + kRunControlBytes, data + size));
  runAndCheck();
  return 0;
}
