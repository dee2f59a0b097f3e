// File attributes on the host, kept as Wine and Samba keep them on Linux: read-only is a file
// without write permission; the attribute word is also stored as text ("0x22") in the extended
// attribute user.DOSATTRIB, from which hidden, system and archive are read back. On a file
// system without user extended attributes only read-only is kept, and that is no error.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <string>
#include "platform/platform.h"
#include "host_control.h"

namespace {

const char kDosAttributeName[] = "user.DOSATTRIB";
// The bits the stub applies, all of them written to the text.
constexpr uint32_t kStoredBits = kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive;
// The bits taken from the text; read-only always comes from the write permission.
constexpr uint32_t kTakenBits = kAttributeHidden | kAttributeSystem | kAttributeArchive;
// Samba 4 writes a binary record behind the text and its zero; it stays well below this.
constexpr int kTextCapacity = 256;

bool isReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The word of the text "0x" + hex digits, ended by the value's end or a zero byte; 0 for a
// missing or unreadable value, which Wine ignores as well.
uint32_t readDosAttributes(const char* path) {
  if (hostControl.noExtendedAttributes) return 0;
  char text[kTextCapacity];
  ssize_t length = getxattr(path, kDosAttributeName, text, sizeof text);
  if (length < 3 || text[0] != '0' || text[1] != 'x') return 0;
  uint32_t word = 0;
  ssize_t i = 2;
  for (; i < length && text[i] != 0; i++) {
    int digit = hexDigit(text[i]);
    if (digit < 0) return 0;
    word = word << 4 | uint32_t(digit);
  }
  return i > 2 ? word : 0;
}

// Writes the word as Wine does (lowercase hex without a zero byte), or removes the value for
// the word 0. The caller makes the file writable first: user attributes need write access.
int writeDosAttributes(const char* path, uint32_t word) {
  int failed;
  if (hostControl.noExtendedAttributes) {
    errno = ENOTSUP;
    failed = 1;
  } else if (word == 0) {
    failed = removexattr(path, kDosAttributeName) != 0 && errno != ENODATA;
  } else {
    char text[16];
    int length = snprintf(text, sizeof text, "0x%x", unsigned(word));
    failed = setxattr(path, kDosAttributeName, text, size_t(length), 0) != 0;
  }
  return !failed || errno == ENOTSUP;
}

}  // namespace

uint32_t sysGetAttributes(const char* path) {
  if (hostControl.discardOutput) return kNoAttributes;
  std::string target = linuxPath(path);
  struct stat st;
  if (target.empty() || stat(target.c_str(), &st) != 0) return kNoAttributes;
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : 0;
  if (isReadOnlyMode(st.st_mode)) attributes |= kAttributeReadOnly;
  attributes |= readDosAttributes(target.c_str()) & kTakenBits;
  return attributes ? attributes : kAttributeNormal;
}

// Directories keep their write permission, as Windows lets files be created in a read-only
// directory; their word is stored all the same.
int sysSetAttributes(const char* path, uint32_t attributes) {
  if (hostControl.discardOutput) return 1;
  std::string target = linuxPath(path);
  struct stat st;
  if (target.empty() || stat(target.c_str(), &st) != 0) return 0;
  if (hostControl.failSetAttributes) return 0;
  hostControl.lastAttributes = attributes;
  uint32_t word = attributes == kAttributeNormal ? 0 : attributes & kStoredBits;
  if (S_ISDIR(st.st_mode)) return writeDosAttributes(target.c_str(), word);
  mode_t mode = st.st_mode & 07777;
  if (!(mode & 0200) && chmod(target.c_str(), mode | 0200) != 0) return 0;
  if (!writeDosAttributes(target.c_str(), word)) return 0;
  if (word & kAttributeReadOnly)
    mode &= ~mode_t(0222);
  else
    mode |= 0200;
  return chmod(target.c_str(), mode) == 0;
}
