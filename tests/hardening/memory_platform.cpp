/*
 * Implements the platform calls over one global, memoryPlatform: reads come from its module
 * buffer, and created files and directories become entries of its nodes table. An output handle
 * holds the key of its node rather than a pointer, so each write looks the node up again. Faults
 * are fields of the global, tested inside the calls they affect; a path that breaks the naming
 * rules ends in memoryViolation, which aborts. Call resetMemoryPlatform first, then set
 * destination and faults, then prepareMemoryRun, which derives the run state from the destination.
 */
#include "memory_platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "shell/progress.h"
#include "shell/run_state.h"

MemoryPlatform memoryPlatform;

namespace {

// The kind decides what a handle accepts: sysReadExactly aborts on anything but Module, and
// sysWriteAll aborts on Module.
struct MemoryHandle {
  enum Kind { Module, Output, Sink } kind;
  std::string key;       // Output: the node written
  int64_t position = 0;  // Module: the file pointer
};

// Static, not from the heap: sysCloseFile knows it by its address and returns before the open
// count and the delete.
MemoryHandle sinkHandle{MemoryHandle::Sink, "", 0};

MemoryHandle* unwrap(SysFile file) { return static_cast<MemoryHandle*>(file); }

// Folds a to z only, so names that differ in the case of an umlaut have different keys.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// memoryKey stops stripping at two characters, so "Z:\" becomes "Z:". A root has no node and
// therefore needs this test wherever the table is searched for a directory.
bool isRoot(const std::string& key) { return key.size() == 2 && key[1] == ':'; }

// "Z:\WORK\OUT" gives "Z:\WORK", and "Z:\WORK" gives "Z:", which isDirectoryKey accepts as a root.
std::string parentKey(const std::string& key) {
  size_t cut = key.rfind('\\');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

bool isDirectoryKey(const std::string& key) {
  if (isRoot(key)) return true;
  auto it = memoryPlatform.nodes.find(key);
  return it != memoryPlatform.nodes.end() && it->second.directory;
}

// Expects an upper-case name. What counts is the part before the first dot without trailing
// blanks, so "NUL .TXT" is a device as well; COM1 matches, COM0 and COM10 do not.
bool isDeviceStem(const std::string& upperName) {
  size_t stem = upperName.find('.');
  std::string s = upperName.substr(0, stem);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : devices) {
    if (s == d) return true;
  }
  return s.size() == 4 && (s.compare(0, 3, "COM") == 0 || s.compare(0, 3, "LPT") == 0) && s[3] >= '1' &&
         s[3] <= '9';
}

// Windows refuses paths of kPathCapacity characters or more.
bool tooLong(const std::string& path) { return path.size() >= size_t(kPathCapacity); }

}  // namespace

// A path the core may create: below the destination, every component a plain name.
void checkCreatedPath(const std::string& path) {
  std::string key = memoryKey(path);
  std::string root = memoryKey(memoryPlatform.destination);
  // The backslash added to the root keeps "Z:\WORK\OUT2" from passing as a path below
  // "Z:\WORK\OUT". The destination itself is allowed, since it has to be created too.
  if (key != root && key.compare(0, root.size() + 1, root + "\\") != 0) {
    memoryViolation("created outside the destination", path);
  }
  size_t start = 3;  // behind "Z:\"
  while (start <= key.size()) {
    // Two backslashes in a row make end equal to start, and the empty name is then reported.
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    std::string name = key.substr(start, end - start);
    if (name.empty() || name.back() == '.' || name.back() == ' ')
      memoryViolation("empty or trailing dot/space", path);
    // Unsigned, so that bytes from 0x80 up do not become negative and count as control characters.
    for (unsigned char c : name) {
      if (c < 0x20 || strchr("\"*/:<>?|", c)) memoryViolation("reserved character", path);
    }
    if (isDeviceStem(name)) memoryViolation("device name", path);
    start = end + 1;
  }
}

void memoryViolation(const char* what, const std::string& path) {
  fprintf(stderr, "memory platform: %s: %s\n", what, path.c_str());
  abort();
}

std::string memoryKey(const std::string& path) {
  std::string key;
  for (char c : path) key += upper(c);
  while (key.size() > 2 && key.back() == '\\') key.pop_back();
  return key;
}

// The pointer stays valid while other nodes come and go, but not after this node is deleted or the
// platform is reset.
MemoryNode* memoryNode(const std::string& path) {
  auto it = memoryPlatform.nodes.find(memoryKey(path));
  return it == memoryPlatform.nodes.end() ? nullptr : &it->second;
}

void resetMemoryPlatform() {
  // Replaces everything, including faults and scripted answers, so these must be set after the
  // reset.
  memoryPlatform = MemoryPlatform();
  MemoryNode work;
  work.directory = true;
  work.attributes = kAttributeDirectory;
  memoryPlatform.nodes["Z:\\WORK"] = work;
}

void prepareMemoryRun() {
  runState = RunState();
  std::string d = memoryPlatform.destination + "\\";
  // The copy includes the terminator. The path ends in a backslash that destinationLength counts:
  // "Z:\WORK\OUT\" has length 12.
  memcpy(DestinationPath, d.c_str(), d.size() + 1);
  runState.destinationLength = int32_t(d.size());
}

void* memorySinkHandle() { return &sinkHandle; }

// Every call hands out a new handle with its own position at 0 and raises openFiles, so the caller
// has to close it with sysCloseFile.
void* memoryModuleHandle() {
  memoryPlatform.openFiles++;
  return new MemoryHandle{MemoryHandle::Module, "", 0};
}

int sysModulePath(char* path, int capacity) {
  const std::string& m = memoryPlatform.modulePath;
  // The terminator needs room too: the default path of 17 characters fits from a capacity of 18.
  if (int(m.size()) + 1 > capacity) return 0;
  memcpy(path, m.c_str(), m.size() + 1);
  return int(m.size());
}

// Only the program file can be opened for reading, in whatever case its path is written; output
// files cannot be read back through here.
SysFile sysOpenForReading(const char* path) {
  if (memoryKey(path) != memoryKey(memoryPlatform.modulePath)) return 0;
  return memoryModuleHandle();
}

int32_t sysFileSize(SysFile) { return int32_t(memoryPlatform.module.size()); }

// A short read still copies what is left and moves the position before it returns 0: at position
// 90 of 100 bytes, a count of 20 copies 10 and ends at 100.
int sysReadExactly(SysFile file, void* data, int32_t count) {
  MemoryHandle* h = unwrap(file);
  if (h->kind != MemoryHandle::Module || count < 0) abort();
  int64_t size = int64_t(memoryPlatform.module.size());
  // sysSeek allows positions behind the end; they count as nothing available.
  int64_t available = h->position < size ? size - h->position : 0;
  int64_t n = count < available ? count : available;
  if (n > 0) memcpy(data, memoryPlatform.module.data() + h->position, size_t(n));
  h->position += n;
  return n == count;
}

// A refused seek leaves the position as it was. Seeking from the start takes no negative distance,
// while a relative seek may go backwards as far as 0.
int sysSeek(SysFile file, int32_t distance, int origin) {
  MemoryHandle* h = unwrap(file);
  int64_t target = origin == kSeekCurrent ? h->position + distance : int64_t(uint32_t(distance));
  if (origin != kSeekCurrent && origin != kSeekBegin) abort();
  if (origin == kSeekBegin && distance < 0) return 0;
  if (target < 0 || target > 0xFFFFFFFELL) return 0;
  h->position = target;
  return 1;
}

int sysCloseFile(SysFile file) {
  MemoryHandle* h = unwrap(file);
  if (h == &sinkHandle) return 1;
  int ok = 1;
  if (h->kind == MemoryHandle::Output) {
    auto it = memoryPlatform.nodes.find(h->key);
    // Must be cleared even when the close is made to fail: an open node can be neither deleted nor
    // replaced.
    if (it != memoryPlatform.nodes.end()) it->second.open = false;
    // The injected failure changes only the result; the handle is released and uncounted all the
    // same.
    if (memoryPlatform.failClose) ok = 0;
  }
  memoryPlatform.openFiles--;
  delete h;
  return ok;
}

SysFile sysCreateOutput(const char* path, int disposition) {
  // Comes before the path check, so an overlong path is an ordinary failure and not a violation.
  if (tooLong(path)) return 0;
  checkCreatedPath(path);
  std::string key = memoryKey(path);
  // Parents are not created on the way; the caller must have made each level with
  // sysCreateDirectory.
  if (!isDirectoryKey(parentKey(key))) return 0;
  auto it = memoryPlatform.nodes.find(key);
  if (it != memoryPlatform.nodes.end()) {
    if (disposition == kCreateNew) return 0;
    // Windows refuses to replace a directory, a read-only file or a file still open.
    if (it->second.directory || (it->second.attributes & kAttributeReadOnly) || it->second.open) return 0;
  }
  // Replacing a file starts from a fresh node, so old data, size, attributes and the timeSet mark
  // are gone.
  MemoryNode node;
  node.open = true;
  memoryPlatform.nodes[key] = node;
  memoryPlatform.openFiles++;
  return new MemoryHandle{MemoryHandle::Output, key, 0};
}

// Writes as much as the budget allows and returns 0 if that is not everything: a budget of 1000
// and a count of 1500 store 1000 bytes and leave 0. The budget is shared by all handles, the sink
// included, and once set it stops at 0 and so cannot turn into the negative "none".
int sysWriteAll(SysFile file, const void* data, int32_t count) {
  MemoryHandle* h = unwrap(file);
  if (count < 0) abort();
  int64_t allowed = count;
  if (memoryPlatform.writeBudget >= 0) {
    if (memoryPlatform.writeBudget < allowed) allowed = memoryPlatform.writeBudget;
    memoryPlatform.writeBudget -= allowed;
  }
  memoryPlatform.totalWritten += uint64_t(allowed);
  if (h->kind == MemoryHandle::Output) {
    MemoryNode& node = memoryPlatform.nodes[h->key];
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Data stops growing at kMemoryKeptBytes while size counts on, which bounds the memory for
    // huge outputs. With one byte of room left, a write of 10 keeps 1 and adds 10 to size.
    uint64_t keep = node.size < kMemoryKeptBytes ? kMemoryKeptBytes - node.size : 0;
    if (keep > uint64_t(allowed)) keep = uint64_t(allowed);
    node.data.insert(node.data.end(), bytes, bytes + keep);
    node.size += uint64_t(allowed);
  } else if (h->kind != MemoryHandle::Sink) {
    abort();
  }
  return allowed == count;
}

int sysDeleteFile(const char* path) {
  auto it = memoryPlatform.nodes.find(memoryKey(path));
  if (it == memoryPlatform.nodes.end() || it->second.directory || it->second.open) return 0;
  // A read-only file can be deleted only after sysSetAttributes has taken that bit away.
  if (it->second.attributes & kAttributeReadOnly) return 0;
  memoryPlatform.nodes.erase(it);
  return 1;
}

uint32_t sysGetAttributes(const char* path) {
  if (tooLong(path)) return kNoAttributes;
  std::string key = memoryKey(path);
  if (isRoot(key)) return kAttributeDirectory;
  auto it = memoryPlatform.nodes.find(key);
  return it == memoryPlatform.nodes.end() ? kNoAttributes : it->second.attributes;
}

int sysSetAttributes(const char* path, uint32_t attributes) {
  auto it = memoryPlatform.nodes.find(memoryKey(path));
  if (it == memoryPlatform.nodes.end() || memoryPlatform.failSetAttributes) return 0;
  // The directory bit is taken from the node, not from the caller.
  uint32_t kept = it->second.directory ? kAttributeDirectory : 0;
  uint32_t bits = attributes & 0x27;
  it->second.attributes = kept | bits;
  // Attributes are not left at 0: a plain file whose last bit is cleared reads back as
  // kAttributeNormal.
  if (it->second.attributes == 0) it->second.attributes = kAttributeNormal;
  return 1;
}

int sysSetFileTimeDos(SysFile file, uint16_t, uint16_t) {
  MemoryHandle* h = unwrap(file);
  if (h->kind == MemoryHandle::Output) memoryPlatform.nodes[h->key].timeSet = true;
  return 1;
}

// Returns 0 and leaves both results untouched for years the DOS format cannot hold. For example
// 1000000000 is day 11574 and second 6400, which is 9 September 2001, 01:46:40, and packs to
// 0x2B29 and 0x0DD4.
int sysUnixTimeToDos(uint32_t unixTime, uint16_t* dosDate, uint16_t* dosTime) {
  // UTC as local time: enough for the core, which only stores the result.
  uint32_t days = unixTime / 86400;
  uint32_t seconds = unixTime % 86400;
  int year = 1970;
  for (;;) {
    uint32_t inYear = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    if (days < inYear) break;
    days -= inYear;
    year++;
  }
  // The year has seven bits counted from 1980, hence 1980 to 2107.
  if (year < 1980 || year > 2107) return 0;
  static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month and day count from 0 here and get their 1 when packed. Seconds are stored halved, so an
  // odd second is lost.
  int month = 0;
  for (;; month++) {
    uint32_t m =
        uint32_t(monthDays[month] + (month == 1 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
    if (days < m) break;
    days -= m;
  }
  *dosDate = uint16_t(((year - 1980) << 9) | ((month + 1) << 5) | (days + 1));
  *dosTime = uint16_t(((seconds / 3600) << 11) | (((seconds / 60) % 60) << 5) | ((seconds % 60) / 2));
  return 1;
}

int sysGetCurrentDirectory(char* path, int capacity) {
  const std::string& c = memoryPlatform.currentDirectory;
  // As in Win32, a buffer too small is left alone and the result is the size needed with the
  // terminator; on success the result is the length without it.
  if (int(c.size()) + 1 > capacity) return int(c.size()) + 1;
  memcpy(path, c.c_str(), c.size() + 1);
  return int(c.size());
}

int sysSetCurrentDirectory(const char* path) {
  if (tooLong(path)) return 0;
  std::string key = memoryKey(path);
  if (!isDirectoryKey(key)) return 0;
  // The key of a root has lost its backslash and gets it back, because "Z:" alone is not the root
  // directory on Windows.
  memoryPlatform.currentDirectory = isRoot(key) ? key + "\\" : key;
  return 1;
}

int sysCreateDirectory(const char* path) {
  if (tooLong(path)) return 0;
  checkCreatedPath(path);
  std::string key = memoryKey(path);
  // Fails for an existing node of either kind, file or directory.
  if (isRoot(key) || memoryPlatform.nodes.count(key) || !isDirectoryKey(parentKey(key))) return 0;
  MemoryNode node;
  node.directory = true;
  node.attributes = kAttributeDirectory;
  memoryPlatform.nodes[key] = node;
  return 1;
}

int sysFullPath(const char* text, char* path, int capacity) {
  std::string t = text;
  if (t.empty()) return 0;
  // A colon in second place marks a path with a drive; other text goes behind the current
  // directory, so "OUT" becomes "Z:\WORK\OUT".
  std::string full = t.size() >= 2 && t[1] == ':' ? t : memoryPlatform.currentDirectory + "\\" + t;
  if (int(full.size()) + 1 > capacity) return int(full.size()) + 1;
  memcpy(path, full.c_str(), full.size() + 1);
  return int(full.size());
}

int sysDiskFree(uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters) {
  // Zero is a full drive; only a negative value selects the default. Free space is rounded down to
  // whole 512-byte clusters, so 1000 bytes give 1.
  int64_t bytes = memoryPlatform.freeBytes >= 0 ? memoryPlatform.freeBytes : (int64_t(1) << 30);
  *sectorsPerCluster = 1;
  *bytesPerSector = 512;
  *freeClusters = uint32_t(bytes / 512);
  return 1;
}

void* sysAllocate(int32_t size) {
  if (size <= 0) abort();  // allocBlock promises never to ask for nothing
  memoryPlatform.liveBlocks++;
  return malloc(size_t(size));
}

void sysRelease(void* block) {
  // Releasing null is allowed and must not lower the count.
  if (block) memoryPlatform.liveBlocks--;
  free(block);
}

int sysMessageBox(const char* text, const char* caption, unsigned style) {
  memoryPlatform.boxes.push_back(std::string(caption) + ": " + text);
  unsigned buttons = style & 0x0F;
  // A box without a question is recorded but takes no answer, so the script stays in step with the
  // questions.
  if (buttons != kBoxYesNo && buttons != kBoxYesNoCancel) return kAnswerOk;
  MemoryPlatform& m = memoryPlatform;
  char answer = m.nextAnswer < m.answers.size() ? m.answers[m.nextAnswer++] : m.defaultAnswer;
  if (answer == 'y') return kAnswerYes;
  // A cancel scripted for a box that has no such button counts as no.
  if (answer == 'c' && buttons == kBoxYesNoCancel) return kAnswerCancel;
  return kAnswerNo;
}

void sysShowProgressDialog() {}
void sysShowMemberPath(const char*) {}
void sysSetProgressPosition(int position) {
  if (position < 0 || position > 1000) abort();
}

// Deterministic for the fuzzers: a millisecond per reading.
uint32_t sysTickCount() { return ++memoryPlatform.ticks; }

void sysDispatchPendingMessages() {
  memoryPlatform.dispatches++;
  // The count is raised first, so 1 cancels at the first dispatch, and 0 matches none.
  if (memoryPlatform.dispatches == memoryPlatform.cancelAtDispatch) confirmCancel();
}

void sysStartProgram(const char*, const char*) {}
