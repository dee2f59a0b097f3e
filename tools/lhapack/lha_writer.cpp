// Archive assembly: members are packed in parallel, then written in order with the end mark.
#include "lha_writer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>

#include "crc16.h"
#include "lha_encoders.h"
#include "lha_format.h"
#include "thread_budget.h"
#include "tools/common/parallel_for.h"

namespace {

using namespace lha;

struct MethodName {
  LhaMethod method;
  const char* name;
};

// Both lookups scan this one table, so a name and its method cannot drift apart. "lhd" is absent
// because it is not a method to choose: packMember sets it for directories.
const MethodName kMethodNames[] = {
    {LhaMethod::Lh0, "lh0"}, {LhaMethod::Lz4, "lz4"}, {LhaMethod::Lh1, "lh1"}, {LhaMethod::Lh4, "lh4"},
    {LhaMethod::Lh5, "lh5"}, {LhaMethod::Lh6, "lh6"}, {LhaMethod::Lzs, "lzs"}, {LhaMethod::Lz5, "lz5"},
};

// An empty file succeeds with empty data; only a false return sets the message.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// Out-of-range options are clamped, not refused: a block size of 0 becomes 1, an lh6 window of
// 100,000 becomes 65,536. packLhaData calls this for every method; outside lh4 to lh6 only the
// window is used, for the preset history.
StaticSettings staticSettingsFor(const LhaMemberOptions& o) {
  StaticSettings s;
  s.positionSymbols = o.method == LhaMethod::Lh6 ? kLargePositionSymbols : kSmallPositionSymbols;
  s.window = o.method == LhaMethod::Lh4 ? 4096 : o.method == LhaMethod::Lh5 ? 8192 : 32768;
  if (o.method == LhaMethod::Lh6 && o.window > 0) s.window = std::min(o.window, 65536);
  s.blockSymbols = std::min(std::max(o.blockSymbols, 1), kMaxBlockSymbols);
  s.zeroBlockSize = o.zeroBlockSize;
  s.oneSymbolForm = o.oneSymbolForm;
  s.effort = o.effort;
  return s;
}

// One member's finished bytes: header and packed data.
struct PackedMember {
  std::vector<uint8_t> bytes;
  std::string error;  // empty on success
};

// Runs on several threads at once. It reads the member and writes only its own result, so it needs
// no lock; a failure stays in result.error until writeLhaArchive collects it.
void packMember(const LhaMember& m, PackedMember& result) {
  std::vector<uint8_t> loaded;
  bool fromFile = !m.isDirectory && !m.sourcePath.empty();
  if (fromFile && !readWholeFile(m.sourcePath, loaded, &result.error)) return;
  // A reference, so contents held in memory are not copied. A directory gets the empty buffer even
  // if its data field is filled, which makes both its sizes 0.
  const std::vector<uint8_t>& data = fromFile || m.isDirectory ? loaded : m.data;
  // Up to 2,147,483,647 bytes, so the unpacked size fits its 32-bit header field.
  if (data.size() > 0x7FFFFFFF) {
    result.error = "member too large: " + m.storedPath;
    return;
  }
  std::vector<uint8_t> packed;
  const char* methodId = "lhd";
  if (!m.isDirectory) {
    packLhaData(data, m.options, packed);
    methodId = lhaMethodName(m.options.method);
    // Equal size counts as no gain: 100 bytes that pack to 100 are stored. An empty member
    // therefore always becomes lh0 under this option.
    if (m.options.storeIfLarger && packed.size() >= data.size()) {
      packed = data;
      methodId = "lh0";
    }
  }
  // The CRC covers the unpacked contents, so it is the same whichever method was used. The header
  // comes after packing because it holds the packed size and the final method name.
  uint16_t crc = updateCrc16(0, data.data(), data.size());
  if (!buildLhaHeader(m, methodId, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()),
                      crc, result.bytes, &result.error)) {
    return;
  }
  result.bytes.insert(result.bytes.end(), packed.begin(), packed.end());
}

// Sets both stamps because the header level decides later which one is stored. The Unix time is
// clamped to 32 unsigned bits, so a time before 1970 becomes 0.
void setTimes(LhaMember& m, int64_t mtime) {
  m.dosTime = dosTimeFromUnix(mtime);
  m.unixTime = mtime < 0 ? 0 : mtime > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(mtime);
}

bool listDirectory(const std::string& path, std::vector<std::string>& names, std::string* error) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    *error = "cannot read directory " + path;
    return false;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting by byte value gives the same member order on every run,
  // with "B" before "a".
  std::sort(names.begin(), names.end());
  return true;
}

// Depth first: a directory's entry precedes its contents. Members added before a failure stay in
// the archive.
bool addTree(LhaArchive& archive, const std::string& fsPath, const std::string& storedCp850,
             const LhaMemberOptions& options, std::string* error) {
  struct stat st;
  if (stat(fsPath.c_str(), &st) != 0) {
    *error = "cannot read " + fsPath;
    return false;
  }
  // The owner's write bit decides, not access(): that would call everything writable for root.
  bool writable = (st.st_mode & S_IWUSR) != 0;
  LhaMember m;
  m.storedPath = storedCp850;
  m.options = options;
  setTimes(m, st.st_mtime);
  if (S_ISREG(st.st_mode)) {
    // Only the path is kept here. packMember reads the contents when the archive is written, so
    // the file must still exist then.
    m.sourcePath = fsPath;
    m.attribute = static_cast<uint8_t>(kAttrArchive | (writable ? 0 : kAttrReadOnly));
    archive.members.push_back(std::move(m));
    return true;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "neither a file nor a directory: " + fsPath;
    return false;
  }
  if (!storedCp850.empty()) {
    m.isDirectory = true;
    m.attribute = static_cast<uint8_t>(kAttrDirectory | (writable ? 0 : kAttrReadOnly));
    archive.members.push_back(std::move(m));
  }
  std::vector<std::string> names;
  if (!listDirectory(fsPath, names, error)) return false;
  for (const std::string& name : names) {
    std::string converted;
    if (!utf8ToCp850(name, &converted)) {
      *error = "name cannot be stored in code page 850: " + fsPath + "/" + name;
      return false;
    }
    // The stored path grows from converted names while fsPath keeps the original bytes for the
    // file system: "docs" and "a.txt" give "docs/a.txt", an empty top gives "a.txt".
    std::string child = storedCp850.empty() ? converted : storedCp850 + "/" + converted;
    if (!addTree(archive, fsPath + "/" + name, child, options, error)) return false;
  }
  return true;
}

}  // namespace

const char* lhaMethodName(LhaMethod method) {
  for (const MethodName& n : kMethodNames) {
    if (n.method == method) return n.name;
  }
  return "lh0";
}

// The match is exact: lower case and without the header's dashes. On failure *method is left
// unchanged.
bool parseLhaMethod(const std::string& name, LhaMethod* method) {
  for (const MethodName& n : kMethodNames) {
    if (name == n.name) {
      *method = n.method;
      return true;
    }
  }
  return false;
}

uint32_t dosTimeFromUnix(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm local;
  if (!localtime_r(&t, &local) || local.tm_year < 80) return kDosTime1980;
  if (local.tm_year > 207) return 0xFF9FBF7D;  // 2107-12-31 23:59:58
  // Year since 1980, month and day take 7, 4 and 5 bits; hour, minute and half-seconds take 5, 6
  // and 5. 2024-03-15 13:45:31 gives 0x586F and 0x6DAF, and the odd second is lost.
  uint32_t date =
      static_cast<uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return (date << 16) | time;
}

int64_t unixTimeFromDos(uint32_t dosTime) {
  struct tm local = {};
  local.tm_year = static_cast<int>((dosTime >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dosTime >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dosTime >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
  local.tm_sec = static_cast<int>((dosTime & 0x1F) * 2);
  // -1 lets mktime work out whether daylight saving applied; 0 would shift summer times by an
  // hour.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

void addLhaMemory(LhaArchive& archive, const std::string& storedPath, const std::vector<uint8_t>& data,
                  uint32_t dosTime, uint32_t unixTime, uint8_t attribute, const LhaMemberOptions& options) {
  LhaMember m;
  m.storedPath = storedPath;
  m.dosTime = dosTime;
  m.unixTime = unixTime;
  m.attribute = attribute;
  m.data = data;
  m.options = options;
  archive.members.push_back(std::move(m));
}

bool addLhaPath(LhaArchive& archive, const std::string& fsPath, const std::string& storedPathUtf8,
                const LhaMemberOptions& options, std::string* error) {
  std::string stored;
  if (!utf8ToCp850(storedPathUtf8, &stored)) {
    *error = "name cannot be stored in code page 850: " + storedPathUtf8;
    return false;
  }
  return addTree(archive, fsPath, stored, options, error);
}

void packLhaData(const std::vector<uint8_t>& data, const LhaMemberOptions& options,
                 std::vector<uint8_t>& packed) {
  packed.clear();
  StaticSettings s = staticSettingsFor(options);
  std::vector<uint8_t> withHistory;
  MemberInput in{data.data(), 0, data.size()};
  // The history goes in front of the contents in one buffer, and start marks the first byte to
  // encode. The buffer is declared outside this block because in points into it until the encoder
  // returns.
  if (options.usePreset && !data.empty()) {
    withHistory = presetHistory(options.method, s.window);
    in.start = withHistory.size();
    withHistory.insert(withHistory.end(), data.begin(), data.end());
    // Taken only after the insert, which may move the buffer.
    in.data = withHistory.data();
    in.size = withHistory.size();
  }
  switch (options.method) {
    case LhaMethod::Lh0:
    case LhaMethod::Lz4:
      packed = data;
      break;
    case LhaMethod::Lh1:
      encodeLh1(in, options.effort, packed);
      break;
    case LhaMethod::Lh4:
    case LhaMethod::Lh5:
    case LhaMethod::Lh6:
      encodeLhStatic(in, s, packed);
      break;
    case LhaMethod::Lzs:
      encodeLzs(in, options.effort, packed);
      break;
    case LhaMethod::Lz5:
      encodeLz5(in, options.effort, packed);
      break;
  }
}

bool writeLhaArchive(const LhaArchive& archive, std::vector<uint8_t>& out, std::string* error) {
  size_t count = archive.members.size();
  std::vector<PackedMember> packed(count);
  // The first call asks for the worker count with unlimited items, the second for this many
  // members. The difference is spare: 8 against 3 would leave 5. It must be set before packing
  // starts.
  unsigned available = parallelWorkers(SIZE_MAX, archive.threads);
  setSpareThreads(static_cast<int>(available - parallelWorkers(count, archive.threads)));
  parallelFor(
      count, archive.threads, [&](size_t i) { packMember(archive.members[i], packed[i]); },
      returnSpareThread);  // nothing left to pack: the thread may help a large member's parse
  setSpareThreads(0);
  // Reports the first error in archive order, whichever thread failed first. By then out may
  // already hold earlier members.
  for (PackedMember& p : packed) {
    if (!p.error.empty()) {
      *error = p.error;
      return false;
    }
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  out.push_back(0);
  return true;
}

void appendPaddedStub(std::vector<uint8_t>& out, const std::vector<uint8_t>& stub) {
  out.insert(out.end(), stub.begin(), stub.end());
  // Rounds up the whole of out, not just the stub: 1,000 bytes become 1,024, while 512 stay 512.
  // The caller therefore passes an empty out.
  out.resize((out.size() + 511) / 512 * 512, 0);
}

bool writeLhaArchiveFile(const LhaArchive& archive, const std::string& path, const std::string& stubPath,
                         std::string* error) {
  std::vector<uint8_t> out;
  if (!stubPath.empty()) {
    std::vector<uint8_t> stub;
    if (!readWholeFile(stubPath, stub, error)) return false;
    appendPaddedStub(out, stub);
  }
  // The archive is complete in memory before path is opened, so a packing error leaves an existing
  // file there untouched.
  if (!writeLhaArchive(archive, out, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // Closing flushes the last buffered bytes, so the check must follow it to catch a write that
  // fails only then.
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}
