// Output paths built from arbitrary stored member paths: every result lies below the
// destination, is made of plain Windows names, and keeps one component per stored component.
//   byte 0     bit 0: the name is in the OEM code page
//   the rest   the stored path, '/' as separator
#include <string.h>

#include <string>

#include "tests/hardening/memory_platform.h"
#include "shell/output_path.h"
#include "shell/run_state.h"
#include "shell/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  resetMemoryPlatform();
  prepareMemoryRun();
  const char* name = reinterpret_cast<const char*>(data + 1);
  int32_t length = int32_t(size - 1);
  char* path = buildOutputPath(name, length, data[0] & 1);
  if (path == 0) memoryViolation("no path", "");
  std::string result = path;
  freeBlock(path);
  checkCreatedPath(result);
  int32_t stored = length > 0 && name[length - 1] == '/' ? length - 1 : length;
  size_t separators = 0;
  for (int32_t i = 0; i < stored; i++) separators += name[i] == '/';
  size_t backslashes = 0;
  for (size_t i = memoryPlatform.destination.size() + 1; i < result.size(); i++)
    backslashes += result[i] == '\\';
  if (backslashes != separators) memoryViolation("components lost or added", result);
  if (memoryPlatform.liveBlocks != 0) memoryViolation("block not released", result);
  return 0;
}
