// The RAR output window driven by an arbitrary sequence of literals and matches, checked
// against a plain model of the ring.
//   bytes 0-2  the unpacked size, little-endian, at most 256 KB
//   bytes 3-5  the start offset in the ring (low 20 bits); bit 7 of byte 5: format 1.5 end rule
//   then items: a byte b < 0xC0 is the literal b; otherwise a match of length
//   (b & 0x3F) * 8 + 1 whose distance is the next 3 bytes (little-endian, low 20 bits)
// When the input ends before the member does, matches of distance 1 and length 505 follow.
// The bytes written must be the model's output; the member ends complete exactly when the model
// produced its size without overrunning it, and Corrupt otherwise.
#include <string.h>

#include <vector>

#include "tests/hardening/memory_platform.h"
#include "rar/rar_header.h"
#include "rarwin/rar_window.h"
#include "shell/abort.h"
#include "shell/archive_input.h"
#include "shell/bit_reader.h"
#include "shell/run_state.h"

namespace {

struct RingModel {
  std::vector<uint8_t> ring = std::vector<uint8_t>(kRarWindowSize, 0);
  uint32_t pos = 0;
  std::vector<uint8_t> output;

  void put(uint8_t b) {
    ring[pos] = b;
    pos = (pos + 1) & kRarWindowMask;
    output.push_back(b);
  }
};

struct Items {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// Feeds the next item to both the window and the model; the model's length before the item is
// kept so that the overrun can be judged after the escape.
size_t modelBeforeItem;
uint32_t lastLength;
uint32_t lastDistance;
bool lastWasMatch;

void feedItem(Items& items, RingModel& model) {
  modelBeforeItem = model.output.size();
  uint8_t b = items.at < items.size ? items.data[items.at++] : 0xFF;
  if (b < 0xC0) {
    lastWasMatch = false;
    model.put(b);
    putRarByte(b);
    return;
  }
  uint32_t distance = 0;
  for (int i = 0; i < 3; i++)
    distance |= uint32_t(items.at < items.size ? items.data[items.at++] : i == 0) << (8 * i);
  distance &= kRarWindowMask;
  uint32_t length = (b & 0x3F) * 8u + 1;
  lastWasMatch = true;
  lastLength = length;
  lastDistance = distance;
  for (uint32_t i = 0; i < length; i++) model.put(model.ring[(model.pos - distance) & kRarWindowMask]);
  copyRarMatch(distance, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  int32_t unpacked = int32_t((data[0] | data[1] << 8 | data[2] << 16) & 0x3FFFF);
  int32_t start = int32_t((data[3] | data[4] << 8 | data[5] << 16) & kRarWindowMask);
  int32_t rule = (data[5] & 0x80) ? EndRuleRar15 : EndRuleRar20;

  resetMemoryPlatform();
  memset(rarWindow.window, 0, sizeof rarWindow.window);
  runState = RunState();
  sysCreateDirectory("Z:\\WORK\\OUT");
  runState.outputFile = sysCreateOutput("Z:\\WORK\\OUT\\MEMBER");
  archiveInput.archiveFile = memoryModuleHandle();  // no packed data: the 1.5 end rule passes
  archiveInput.archiveSize = 0;
  archiveInput.bufferStart = archiveInput.bufferEnd = archiveInput.readPosition = 0;
  memoryPlatform.writeBudget = -1;

  static RingModel model;
  model = RingModel();
  model.pos = uint32_t(start);
  Items items{data + 6, size - 6, 0};

  runState.decodingActive = 1;
  startBits(0);
  int32_t code = abortMark(abortFrame);
  if (code == 0) {
    startRarWindow(unpacked, start, rule);
    for (;;) feedItem(items, model);
  }
  runState.decodingActive = 0;
  sysCloseFile(archiveInput.archiveFile);
  sysCloseFile(runState.outputFile);

  uint64_t total = memoryPlatform.totalWritten;
  int32_t expected = rule == EndRuleRar15 ? MemberDone : OutputFilled;
  size_t produced = model.output.size();
  if (code == expected) {
    if (total != uint64_t(unpacked)) memoryViolation("complete member of the wrong size", "");
    // An item that produced more than was missing completes the member only when it is a match
    // whose source wraps at the ring's end and whose first piece ends exactly at the member's end.
    if (produced > size_t(unpacked)) {
      uint32_t itemStart = (uint32_t(start) + uint32_t(modelBeforeItem)) & kRarWindowMask;
      uint32_t source = (itemStart - lastDistance) & kRarWindowMask;
      uint32_t firstPiece = kRarWindowSize - source;
      if (!lastWasMatch || firstPiece >= lastLength || modelBeforeItem + firstPiece != size_t(unpacked)) {
        memoryViolation("overrunning item accepted", "");
      }
    }
  } else if (code == Corrupt) {
    if (produced <= size_t(unpacked)) memoryViolation("Corrupt without an overrun", "");
  } else {
    memoryViolation("unexpected code", "");
  }
  const MemoryNode* file = memoryNode("Z:\\WORK\\OUT\\MEMBER");
  if (file->size != total) memoryViolation("bytes counted but not in the file", "");
  for (size_t i = 0; i < file->data.size(); i++) {
    if (file->data[i] != model.output[i]) memoryViolation("output differs from the model", "");
  }
  return 0;
}
