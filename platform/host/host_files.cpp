// Files, times and free space of the host backend.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "platform/platform.h"
#include "host_control.h"

namespace {

struct HostFile {
  int descriptor;  // the open file, or -1 for a discarded output file
  bool output;     // an output file: writes and closes are subject to injected faults
};

// Carries a failed open on as a null handle, so callers of the open functions test for 0. A handle
// made here lives until sysCloseFile deletes it.
SysFile wrap(int descriptor, bool output) {
  if (descriptor < 0) return 0;
  return new HostFile{descriptor, output};
}

HostFile* unwrap(SysFile file) { return static_cast<HostFile*>(file); }

}  // namespace

// Returns the length without the zero, or capacity when the path and its zero do not fit: 10
// characters need a capacity of 11, and with 10 the result is 9 characters, a zero and the return
// value 10.
int sysModulePath(char* path, int capacity) {
  const std::string& module = hostControl.modulePath;
  int length = int(module.size());
  if (length + 1 > capacity) {
    // As the Windows call: truncated and, on Windows 95, terminated.
    memcpy(path, module.c_str(), size_t(capacity - 1));
    path[capacity - 1] = 0;
    return capacity;
  }
  memcpy(path, module.c_str(), size_t(length) + 1);
  return length;
}

SysFile sysOpenForReading(const char* path) {
  std::string target = linuxPath(path);
  if (target.empty()) return 0;
  return wrap(open(target.c_str(), O_RDONLY), false);
}

// Sizes from 2 GB on don't fit the signed result and give -1, just as a failed fstat does.
int32_t sysFileSize(SysFile file) {
  struct stat st;
  if (fstat(unwrap(file)->descriptor, &st) != 0 || st.st_size > 0x7FFFFFFF) return -1;
  return int32_t(st.st_size);
}

// All or nothing: end of file before count bytes is a failure, though the bytes read so far are
// already in data. A count of 0 succeeds. The counter rises once per call, however many reads the
// loop needs.
int sysReadExactly(SysFile file, void* data, int32_t count) {
  char* target = static_cast<char*>(data);
  hostControl.systemReads++;
  int32_t done = 0;
  while (done < count) {
    ssize_t n = read(unwrap(file)->descriptor, target + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += int32_t(n);
  }
  return 1;
}

int sysSeek(SysFile file, int32_t distance, int origin) {
  hostControl.systemSeeks++;
  off_t result = lseek(unwrap(file)->descriptor, distance, origin == kSeekCurrent ? SEEK_CUR : SEEK_SET);
  // 0xFFFFFFFF is the failure value of the Windows call, so the highest position accepted is one
  // below it.
  return result >= 0 && result <= 0xFFFFFFFE;
}

int sysCloseFile(SysFile file) {
  HostFile* host = unwrap(file);
  int ok = host->descriptor < 0 || close(host->descriptor) == 0;
  if (host->descriptor < 0) hostControl.discardedFiles++;
  // The injected failure comes after the real close, so the descriptor is released all the same.
  // The handle is deleted whatever the result and must not be used again.
  if (host->output && hostControl.failClose) ok = 0;
  delete host;
  return ok;
}

SysFile sysCreateOutput(const char* path, int disposition) {
  std::string target = linuxPath(path);
  if (target.empty()) return 0;
  if (hostControl.discardOutput) return new HostFile{-1, true};
  // Windows refuses to replace a read-only file, whoever asks (root on Linux would not), and,
  // created with normal attributes, a hidden or system one.
  constexpr uint32_t kRefused =
      kAttributeDirectory | kAttributeReadOnly | kAttributeHidden | kAttributeSystem;
  uint32_t existing = sysGetAttributes(path);
  if (existing != kNoAttributes && (disposition == kCreateNew || (existing & kRefused))) return 0;
  // O_EXCL lets the open itself refuse a file that appeared after the attribute check.
  int replace = disposition == kCreateNew ? O_EXCL : O_TRUNC;
  return wrap(open(target.c_str(), O_WRONLY | O_CREAT | replace, 0666), true);
}

// An exhausted budget acts like a full disk: the part that still fits is written, then the call
// fails. With a budget of 100, a first write of 60 leaves 40; a second one of 60 writes 40 and
// returns 0.
int sysWriteAll(SysFile file, const void* data, int32_t count) {
  HostFile* host = unwrap(file);
  const char* source = static_cast<const char*>(data);
  int32_t allowed = count;
  if (host->output && hostControl.writeBudget >= 0) {
    if (hostControl.writeBudget < count) allowed = int32_t(hostControl.writeBudget);
    hostControl.writeBudget -= allowed;
  }
  if (host->descriptor < 0) {
    hostControl.discardedBytes += allowed;
    return allowed == count;
  }
  int32_t done = 0;
  while (done < allowed) {
    ssize_t n = write(host->descriptor, source + done, size_t(allowed - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += int32_t(n);
  }
  return done == count;
}

int sysDeleteFile(const char* path) {
  if (hostControl.discardOutput) {
    // Takes back the count sysCloseFile added.
    hostControl.discardedFiles--;  // the member failed after its file was closed
    return 1;
  }
  std::string target = linuxPath(path);
  return !target.empty() && unlink(target.c_str()) == 0;
}

// A local MS-DOS date and time as seconds since 1970; 0 if the fields are no valid date.
static int dosToTime(uint16_t dosDate, uint16_t dosTime, time_t* result) {
  static const int daysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  struct tm t;
  memset(&t, 0, sizeof t);
  // tm_year counts from 1900 and the DOS year from 1980, hence the 80. Date 0x5A21 gives year
  // field 45, month 1, day 1: 1 January 2025.
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 15) - 1;
  t.tm_mday = dosDate & 31;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 63;
  t.tm_sec = (dosTime & 31) * 2;
  // The bit fields can hold more than a calendar does: a month of 0 arrives here as -1, and a
  // seconds field of 30 or 31 as 60 or 62. mktime would shift such values into a neighbouring date
  // instead of refusing them.
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > daysInMonth[t.tm_mon] || t.tm_hour > 23 ||
      t.tm_min > 59 || t.tm_sec > 59)
    return 0;
  // Negative lets mktime find out whether daylight saving applied at that local time.
  t.tm_isdst = -1;
  *result = mktime(&t);
  return *result != time_t(-1);
}

int sysSetFileTimeDos(SysFile file, uint16_t dosDate, uint16_t dosTime) {
  if (unwrap(file)->descriptor < 0) return 1;
  time_t when;
  // Like the Windows conversion, an invalid date sets nothing and is no error.
  if (!dosToTime(dosDate, dosTime, &when)) return 1;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  return futimens(unwrap(file)->descriptor, times) == 0;
}

int sysUnixTimeToDos(uint32_t unixTime, uint16_t* dosDate, uint16_t* dosTime) {
  time_t when = time_t(unixTime);
  struct tm t;
  if (!localtime_r(&when, &t)) return 0;
  int year = t.tm_year + 1900;
  // The DOS year field has 7 bits, 0 to 127 from 1980 on. Outside that range the outputs stay
  // unset.
  if (year < 1980 || year > 2107) return 0;
  *dosDate = uint16_t(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  *dosTime = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return 1;
}

// An existing directory or a missing parent gives 0, as mkdir creates just the last component.
int sysCreateDirectory(const char* path) {
  if (hostControl.discardOutput) return 1;
  std::string target = linuxPath(path);
  return !target.empty() && mkdir(target.c_str(), 0777) == 0;
}

int sysDiskFree(uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters) {
  if (hostControl.discardOutput) return 0;  // nothing will be written
  struct statvfs fs;
  if (statvfs(".", &fs) != 0 || fs.f_frsize == 0) return 0;
  uint64_t freeBytes = uint64_t(fs.f_bavail) * fs.f_frsize;
  if (hostControl.freeBytes >= 0) freeBytes = uint64_t(hostControl.freeBytes);
  *bytesPerSector = 512;
  // This branch skips the 2 GB limit below: 3 GB free with 8 sectors per cluster is reported as
  // 786,432 clusters of 4,096 bytes.
  if (hostControl.clusterSectors != 0) {
    *sectorsPerCluster = hostControl.clusterSectors;
    *freeClusters = uint32_t(freeBytes / 512 / hostControl.clusterSectors);
    return 1;
  }
  // As Windows 95 reports large drives: at most 2 GB free.
  if (freeBytes > 0x7FFFFFFFu) freeBytes = 0x7FFFFFFFu;
  *sectorsPerCluster = 1;
  *freeClusters = uint32_t(freeBytes / 512);
  return 1;
}

// Null when malloc fails. Blocks go back through sysRelease, which accepts null too.
void* sysAllocate(int32_t size) { return malloc(size_t(size)); }
void sysRelease(void* block) { free(block); }
