/*
 * Builds archives in the fake format and supplies the format functions that the generic shell
 * calls, so tests can drive the shell without a real packer. fakeArchive() writes the records and
 * readMemberHeader() parses them again, so the two must agree on the layout. The kind and name of
 * the last header read are kept in file-level variables, on which prepareMemberName() and
 * decodeMember() rely; a header must therefore be read before either is called.
 */
#include "fake_format.h"
#include "shell/abort.h"
#include "shell/archive_input.h"
#include "shell/format.h"
#include "shell/member_output.h"
#include "shell/messages.h"
#include "shell/progress.h"
#include "shell/run_state.h"
#include "shell/util.h"

FakeFormatCounters fakeCounters;

namespace {
char currentKind;
std::string currentName;
}  // namespace

std::vector<uint8_t> fakeArchive(const std::vector<FakeMember>& members) {
  std::vector<uint8_t> out;
  for (const FakeMember& m : members) {
    out.push_back(uint8_t(m.kind));
    out.push_back(uint8_t(m.name.size()));
    out.insert(out.end(), m.name.begin(), m.name.end());
    uint32_t size = uint32_t(m.data.size());
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(size >> (8 * i)));
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  return out;
}

void prepareFormatStartup() {}
void prepareFormatTables() {}

int32_t locateArchive() {
  inputSeek(0, kSeekBegin);
  return 0;
}

int readMemberHeader(MemberEntry* member) {
  int32_t start = archiveInput.readPosition;
  if (start >= archiveInput.archiveSize) return ArchiveEnd;
  unsigned char head[2];
  if (!inputRead(head, 2)) return HeaderBad;
  if (head[0] == 0) return ArchiveEnd;
  if (head[0] == 'H') return HeaderBad;
  char name[256];
  unsigned char size[4];
  if (!inputRead(name, head[1]) || !inputRead(size, 4)) return HeaderBad;
  fakeCounters.headersRead++;
  currentKind = char(head[0]);
  currentName.assign(name, head[1]);
  int32_t n = int32_t(size[0] | size[1] << 8 | size[2] << 16 | uint32_t(size[3]) << 24);
  member->packedSize = n;
  member->unpackedSize = n;
  member->attributes = currentKind == 'D' ? 0x10 : 0x20;
  member->isDirectory = currentKind == 'D';
  member->countsInTotal = currentKind != 'D';
  member->oemNames = 0;
  member->skipToNext = n;
  // Kind and length byte, name, four size bytes, then the data: "docs/a.txt" with 4 bytes puts the
  // next header at start + 20.
  member->nextHeader = start + 2 + head[1] + 4 + n;
  return HeaderRead;
}

char* prepareMemberName(const MemberEntry*, int32_t* length) {
  char* block = static_cast<char*>(allocBlock(int32_t(currentName.size()) + 1));
  blockCopy(block, currentName.data(), int32_t(currentName.size()));
  *length = int32_t(currentName.size());
  return block;
}

int seekToMemberData(const MemberEntry*) { return 1; }

int decodeMember(const MemberEntry* member) {
  // The mark yields 0 when it is set. A later abortRaise(), here or in a function called from the
  // loop, comes back to this point with its nonzero code, skips the block and is sorted out below.
  int32_t code = abortMark(abortFrame);
  if (code == 0) {
    fakeCounters.decoded++;
    char buffer[4096];
    int32_t left = member->packedSize;
    while (left > 0) {
      int32_t n = minInt(left, int32_t(sizeof buffer));
      inputRead(buffer, n);
      writeOutput(buffer, n);
      runState.doneUnpacked += n;
      updateProgress();
      pumpMessages();
      left -= n;
    }
    // Success leaves by the same escape as failure. A 'B' member fails only after its data has
    // been written and counted, so the shell has a partial file to clean up.
    abortRaise(abortFrame, currentKind == 'B' ? Corrupt : MemberDone);
  }
  if (code == MemberDone) return 1;
  if (code == Corrupt) showError(textArchiveCorrupt);
  if (code == WriteFailed) showError(textCannotWrite);
  return 0;
}

int failedMemberEndsRun() { return 0; }
