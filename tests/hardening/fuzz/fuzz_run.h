// A whole extraction run over the memory platform, shared by the archive fuzz targets.
//
// The first four input bytes steer the run, the rest is the program file:
//   0, 1  answers to the questions, two bits each from the lowest: 0 and 3 no, 1 yes, 2 cancel
//   2     fault (low three bits): 1 write budget, 2 failing close, 3 failing attributes,
//         4 cancel at a dispatch, 5 little free space; anything else none
//   3     the fault's parameter: budget 1 KB units, dispatch number, free space 512-byte units
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/hardening/memory_platform.h"
#include "shell/driver.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"

constexpr size_t kRunControlBytes = 4;

// Sets up memoryPlatform from the control bytes, with file as the program file.
inline void setUpFuzzRun(const uint8_t* control, std::vector<uint8_t> file) {
  resetMemoryPlatform();
  MemoryPlatform& m = memoryPlatform;
  m.module = std::move(file);
  uint32_t answers = uint32_t(control[0]) | uint32_t(control[1]) << 8;
  for (int i = 0; i < 8; i++) {
    static const char kAnswer[4] = {'n', 'y', 'c', 'n'};
    m.answers.push_back(kAnswer[(answers >> (2 * i)) & 3]);
  }
  int parameter = control[3];
  switch (control[2] & 7) {
    case 1:
      m.writeBudget = int64_t(parameter) * 1024;
      break;
    case 2:
      m.failClose = true;
      break;
    case 3:
      m.failSetAttributes = true;
      break;
    case 4:
      m.cancelAtDispatch = parameter;
      break;
    case 5:
      m.freeBytes = int64_t(parameter) * 512;
      break;
    default:
      break;
  }
  // Bounds the work of one input: an archive may claim gigabytes of output.
  if (m.writeBudget < 0) m.writeBudget = int64_t(64) << 20;
  prepareMemoryRun();
}

// Runs the extraction and checks what must hold after every run, whatever the input.
inline void runAndCheck() {
  runExtraction();
  offerSetupLaunch();  // frees setupPath
  MemoryPlatform& m = memoryPlatform;
  if (runState.decodingActive != 0) memoryViolation("decodingActive left set", "");
  if (m.openFiles != 0) memoryViolation("file handle left open", "");
  if (m.liveBlocks != 0) memoryViolation("memory block not released", "");
  if (runState.errorFlag != 0 && runState.errorFlag != 1) memoryViolation("errorFlag not 0 or 1", "");
  if (m.currentDirectory != "Z:\\WORK") memoryViolation("current directory not restored", m.currentDirectory);
  for (const auto& entry : m.nodes) {
    if (entry.second.open) memoryViolation("output left open", entry.first);
  }
}
