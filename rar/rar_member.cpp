// Decoding one member: the refusals, the dispatch to the stored copy or a decoder, and the one
// place where the raised code becomes a message.
#include "rar_member.h"
#include "rarwin/rar_window.h"
#include "rardec/rardec.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/stored_copy.h"
#include "shell/util.h"
#include "rarwin/rar_crc32.h"

constexpr int32_t kLookAheadBytes = 5;  // format 2.0 looks for tables only with 5 bytes unread

// Copies a stored member in chunks of at most 64 KB through the start of the ring. The window's
// positions stay untouched; a continuing member later finds these bytes there.
[[noreturn]] static void copyStoredRarMember(const MemberHeader& header) {
  if (header.packedSize != header.unpackedSize) abortRaise(abortFrame, Corrupt);
  copyStoredMember(header.unpackedSize, rarWindow.window, kFlushChunk, crc32Update);
}

// Packed bytes of the member not yet consumed by the bit reader.
static int32_t unreadPackedBytes() {
  const BitReader& br = bitReader;
  return br.bitCount / 8 + (br.packedFill - br.packedPos) + br.packedRemaining;
}

// Checks the refusals and runs the member's decoder; ends by a raise, or returns 0 after one of
// the two messages shown without the escape.
static int startMemberDecoding(const MemberHeader& header) {
  if (header.flags & kFileEncrypted) abortRaise(abortFrame, Encrypted);
  if (header.flags & (kFileSplitBefore | kFileSplitAfter)) {
    showError(textPartial);
    return 0;
  }
  int versionKnown = header.unpackVersion == 15 || header.unpackVersion == 20;
  if (!versionKnown || header.method < '0' || header.method > '5') {
    showError(textVersionUnsupported);
    return 0;
  }
  startBits(header.packedSize);
  if (header.packedSize < 0 || header.unpackedSize < 0) abortRaise(abortFrame, Corrupt);
  crc32Reset();
  if (header.method == '0') copyStoredRarMember(header);
  if (header.unpackVersion == 15) decodeRar15Member(header);
  decodeRar20Member(header);
}

// The member's output is complete: compare the data CRC and set the modification time.
static int finishMember(const MemberHeader& header) {
  if (crc32Value() != header.fileCrc) {
    showError(textArchiveCorrupt);
    return 0;
  }
  if (!sysSetFileTimeDos(runState.outputFile, header.dosDate, header.dosTime)) {
    abortRaise(abortFrame, WriteFailed);
  }
  return 1;
}

int decodeRarMember(const MemberHeader& header) {
  int32_t code = abortMark(abortFrame);
  switch (code) {
    case 0:
      return startMemberDecoding(header);
    case OutputFilled:
      if (unreadPackedBytes() >= kLookAheadBytes) {
        // Failures of the look-ahead come back to this escape point with their own code.
        lookAheadRar20Tables();
      }
      return finishMember(header);
    case MemberDone:
      return finishMember(header);
    case Encrypted:
      showError(textEncrypted);
      return 0;
    case WriteFailed:
      showError(textCannotWrite);
      return 0;
    case Corrupt:
      showError(textArchiveCorrupt);
      return 0;
    default:
      return 0;  // Cancelled (the user has been asked already) or a code without meaning
  }
}
