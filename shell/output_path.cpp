#include "output_path.h"
#include "run_state.h"
#include "util.h"

static const char kNoName[] = "NONAME";
constexpr int32_t kNoNameLength = 6;

// Bit k stands for byte 0x20 + k: " * / : < > ? (a mask in place of a switch: fewer bytes).
constexpr uint32_t kForbiddenFrom32 = 1u << ('"' - 32) | 1u << ('*' - 32) | 1u << ('/' - 32) | 1u << (':' - 32) |
                                      1u << ('<' - 32) | 1u << ('>' - 32) | 1u << ('?' - 32);

int isNameCharAllowed(unsigned char byte) {
  if (byte < 0x20) return 0;
  if (byte < 0x40) return !(kForbiddenFrom32 >> (byte - 0x20) & 1);
  return byte != '\\' && byte != '|';
}

// Names Windows opens as devices in every directory (CON, PRN, AUX, NUL, COM1-9, LPT1-9), with
// or without an extension, and with trailing spaces or dots before the extension.
static int isDeviceName(const char* name, int32_t length) {
  int32_t stem = 0;
  while (stem < length && name[stem] != '.') stem++;
  while (stem > 0 && name[stem - 1] == ' ') stem--;
  char upper[4];
  if (stem != 3 && stem != 4) return 0;
  for (int32_t i = 0; i < 3; i++) {
    char c = name[i];
    upper[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  upper[3] = 0;
  if (stem == 3) {
    return compareBytes(upper, "CON", 3) == 0 || compareBytes(upper, "PRN", 3) == 0 ||
           compareBytes(upper, "AUX", 3) == 0 || compareBytes(upper, "NUL", 3) == 0;
  }
  if (name[3] < '1' || name[3] > '9') return 0;
  return compareBytes(upper, "COM", 3) == 0 || compareBytes(upper, "LPT", 3) == 0;
}

int32_t sanitizeComponent(const char* source, int32_t length, char* target, int oemNames) {
  blockCopy(target, source, length);
  if (oemNames) sysOemToAnsi(target, length);
  for (int32_t i = 0; i < length; i++) {
    if (!isNameCharAllowed(static_cast<unsigned char>(target[i]))) target[i] = '_';
  }
  while (length > 0 && (target[length - 1] == ' ' || target[length - 1] == '.')) length--;
  if (length == 0) {
    blockCopy(target, kNoName, kNoNameLength);
    return kNoNameLength;
  }
  if (isDeviceName(target, length)) {
    // A leading '_' keeps the name a plain file; the room for it is reserved by the caller.
    for (int32_t i = length; i > 0; i--) target[i] = target[i - 1];
    target[0] = '_';
    length++;
  }
  return length;
}

// Room for one component: its raw length, "NONAME", or a device name with its '_'.
static int32_t componentRoom(int32_t length) { return maxInt(kNoNameLength, length + 1); }

char* buildOutputPath(const char* name, int32_t length, int oemNames) {
  if (length > 0 && name[length - 1] == '/') length--;
  int32_t size = runState.destinationLength + 1;  // terminator
  int32_t start = 0;
  for (int32_t i = 0; i <= length; i++) {
    if (i == length || name[i] == '/') {
      size += componentRoom(i - start) + 1;  // the backslash after it
      start = i + 1;
    }
  }
  char* path = static_cast<char*>(allocBlock(size));
  if (path == 0) return 0;
  blockCopy(path, DestinationPath, runState.destinationLength);
  int32_t end = runState.destinationLength;
  start = 0;
  for (int32_t i = 0; i <= length; i++) {
    if (i == length || name[i] == '/') {
      end += sanitizeComponent(name + start, i - start, path + end, oemNames);
      if (i < length) path[end++] = '\\';
      start = i + 1;
    }
  }
  path[end] = 0;
  return path;
}
