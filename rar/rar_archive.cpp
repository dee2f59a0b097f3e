// Finding the archive behind the stub, the stub self-check, and the main header.
#include "rar_header.h"
#include "shell/self_check.h"
#include "rardec/rardec.h"
#include "shell/archive_input.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/stub_check.h"
#include "shell/util.h"

// The marker with its first byte stored as 'S', so the stub's own bytes never contain it.
static unsigned char rarMarker[7] = {0x53, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kMarkerFirst = 0x52;  // what completeRarMarker stores

void completeRarMarker() { rarMarker[0] = kMarkerFirst; }

static int32_t archiveNotFound() {
  showError(textArchiveNotFound);
  runState.errorFlag = 1;
  return -2;
}

// Reads the 13 bytes behind the marker and skips the rest of the main header.
static int32_t readMainHeader(int32_t markerEnd) {
  unsigned char header[kMainHeaderSize];
  if (!inputRead(header, kMainHeaderSize)) return -1;
  archiveFlags = static_cast<uint16_t>(header[3] | header[4] << 8);
  int32_t headerSize = header[5] | header[6] << 8;
  if (!inputSeek(headerSize - kMainHeaderSize, kSeekCurrent)) return -1;
  // Members of a solid format 1.5 stream never start fresh themselves; the first one does here.
  if (isSolidArchive()) resetRar15State(0);
  return markerEnd + headerSize;
}

int32_t locateRarArchive() {
  int32_t size = archiveInput.archiveSize;
  if (size <= 7) return archiveNotFound();
  startStubCheck(kRarSelfCheckSeed);
  int matched = 0;
  int32_t count = 0;
  while (7 + count < size) {
    unsigned char byte;
    if (!inputRead(&byte, 1)) return -1;
    feedStubCheck(count, byte);
    count++;
    if (byte == rarMarker[matched]) {
      matched++;
      if (matched == 7) {
        if (stubCheck.sum != 0) {
          showError(textStubDamaged);
          runState.errorFlag = 1;
          return -1;
        }
        return readMainHeader(count);
      }
    } else {
      // 0x52 occurs in the marker only at its start, so this restart misses no occurrence.
      matched = byte == kMarkerFirst ? 1 : 0;
    }
  }
  return archiveNotFound();
}
