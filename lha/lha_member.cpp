/*
 * Unpacks one member whose header has just been read. The header fields are copied out first,
 * because decoding reuses windowBuffer; the method id then picks a decoder. Decoders do not
 * return: they raise a code that lands at the abortMark in decodeLhaMember, whose switch turns it
 * into 1 for a finished file or 0 for a failure. The running CRC is reset before decoding and
 * compared once the output is complete.
 */
#include "lha_member.h"
#include "lha_crc16.h"
#include "lha_decoders.h"
#include "lha_header.h"
#include "lha_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/stored_copy.h"
#include "shell/util.h"

LhaMemberRecord lhaMember;

// Method ids in the order of their indexes; an id not found has index MethodUnknown.
constexpr int kMethodCount = 11;
static const char lhaMethods[kMethodCount][3] = {
    {'l', 'h', '0'}, {'l', 'h', '1'}, {'l', 'h', '2'}, {'l', 'h', '3'}, {'l', 'h', '4'}, {'l', 'h', '5'},
    {'l', 'h', '6'}, {'l', 'h', '7'}, {'l', 'z', 's'}, {'l', 'z', '5'}, {'l', 'z', '4'}};
enum MethodIndex {
  MethodLh0,
  MethodLh1,
  MethodLh2,
  MethodLh3,
  MethodLh4,
  MethodLh5,
  MethodLh6,
  MethodLh7,
  MethodLzs,
  MethodLz5,
  MethodLz4,
  MethodUnknown,
};
static_assert(MethodUnknown == kMethodCount, "one index per table entry");

// Must run while windowBuffer still holds the header. The id's letters lie between the dashes:
// "-lh5-" at offsets 2 to 6 gives 'l', 'h', '5' from 3 to 5.
void noteLhaMember() {
  for (int i = 0; i < 3; i++) lhaMember.method[i] = char(windowBuffer[kMethodOffset + 1 + i]);
  lhaMember.packedSize = int32_t(headerLong(kPackedOffset));
  lhaMember.unpackedSize = int32_t(headerLong(kUnpackedOffset));
  lhaMember.dosStamp = headerLong(kDosTimeOffset);
  lhaMember.fileCrc = lhaFileCrc;
}

static int findMethod(const char* method) {
  int i = 0;
  while (i < kMethodCount && compareBytes(lhaMethods[i], method, 3) != 0) i++;
  return i;
}

// lh0 and lz4: the packed data is the output, moved in window-sized blocks.
[[noreturn]] static void storedCopy(const LhaMemberRecord& member) {
  if (member.packedSize != member.unpackedSize) abortRaise(abortFrame, Corrupt);
  copyStoredMember(member.unpackedSize, windowBuffer, kLhaWindowSize, crc16Update);
}

[[noreturn]] static void runDecoder(int method, const LhaMemberRecord& member) {
  switch (method) {
    case MethodLh0:
    case MethodLz4:
      storedCopy(member);
    case MethodLh1:
      decodeLh1(member.unpackedSize);
    case MethodLh4:
    case MethodLh5:
      decodeLhStatic(member.unpackedSize, 0);
    case MethodLh6:
      decodeLhStatic(member.unpackedSize, 1);
    case MethodLzs:
      decodeLzs(member.unpackedSize);
    // Only MethodLz5 gets here, since decodeLhaMember refuses what isSupported rejects. No case
    // needs a break, as each call leaves by a raise.
    default:
      decodeLz5(member.unpackedSize);
  }
}

static int isSupported(int method) {
  return method != MethodLh2 && method != MethodLh3 && method != MethodLh7 && method != MethodUnknown;
}

// The output is complete: compares the data CRC and sets the file's time.
static int finishMember(const LhaMemberRecord& member) {
  // A stored CRC has 16 bits, at most 65535, so it cannot be mistaken for the -1 that means none.
  if (member.fileCrc != -1 && uint32_t(member.fileCrc) != crc16Value()) {
    showError(textArchiveCorrupt);
    return 0;
  }
  // The mark is still set, so raising here re-enters the switch in decodeLhaMember at WriteFailed.
  if (!sysSetFileTimeDos(runState.outputFile, uint16_t(member.dosStamp >> 16), uint16_t(member.dosStamp))) {
    abortRaise(abortFrame, WriteFailed);
  }
  return 1;
}

int decodeLhaMember(const LhaMemberRecord& member) {
  int32_t code = abortMark(abortFrame);
  switch (code) {
    case 0: {
      int method = findMethod(member.method);
      if (!isSupported(method)) {
        showError(textVersionUnsupported);
        return 0;
      }
      startBits(member.packedSize);
      // Size fields of 0x80000000 and up read as negative.
      if (member.packedSize < 0 || member.unpackedSize < 0) abortRaise(abortFrame, Corrupt);
      crc16Reset();
      runDecoder(method, member);
    }
    case MemberDone:
      return finishMember(member);
    case Corrupt:
      showError(textArchiveCorrupt);
      return 0;
    case WriteFailed:
      showError(textCannotWrite);
      return 0;
    default:  // Cancelled, and codes no LHA path raises (Encrypted): no message
      return 0;
  }
}
