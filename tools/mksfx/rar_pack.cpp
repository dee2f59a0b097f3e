// The members go to the archive writer in one call, which packs them (in a thread of its own
// here, so the progress line can be drawn meanwhile). Empty files are stored: a stored member
// without data leaves the decoder's state alone, while a compressed empty one would have no
// tables for a solid member behind it. Names use '\' as Windows archivers write them.
//
// Members stay in path order. Measured with method 5, solid (folders first, then the files in
// another order): /usr/share/cmake-3.25 1,481,846 bytes in path order, 1,488,189 by extension
// across the tree, 1,491,213 by extension then name, 1,480,590 with a folder's files before its
// subfolders (the C++ headers 0.84 % smaller so, /usr/share/perl5 4.7 % larger), and 1,502,696
// to 1,519,534 when each file was followed by the one most alike in content (sampled 8-byte
// strings).
#include "rar_pack.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "pack.h"
#include "rar_writer.h"
#include "tools/common/parallel_for.h"

namespace {

// In one read of the size the file has when it is opened.
bool readContents(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  in.seekg(0);
  data.resize(size > 0 ? static_cast<size_t>(size) : 0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

bool memberOf(const LhaMember& source, const RarPackOptions& options, RarMember& m, std::string* error) {
  m.name = source.storedPath;
  for (char& c : m.name) {
    if (c == '/') c = '\\';
  }
  m.directory = source.isDirectory;
  m.attributes = source.attribute;
  m.dosDate = static_cast<uint16_t>(source.dosTime >> 16);
  m.dosTime = static_cast<uint16_t>(source.dosTime & 0xFFFF);
  m.hostOs = kHostWin32Os;
  m.unpackVersion = static_cast<uint8_t>(options.version);
  if (!source.isDirectory && !readContents(source.sourcePath, m.data)) {
    *error = "cannot read " + source.sourcePath;
    return false;
  }
  m.method = m.directory || m.data.empty() ? '0' : static_cast<char>('0' + options.method);
  m.multimedia = kMultimediaAuto;
  return true;
}

}  // namespace

bool packSourcesRar(const SourceSet& set, const RarPackOptions& options, bool showProgress,
                    std::vector<uint8_t>& out, std::string* error) {
  // Read on every processor: on /usr/share/cmake-3.25 (3,144 files) one thread took 67 ms.
  std::vector<RarMember> members(set.archive.members.size());
  std::vector<std::string> failures(members.size());
  parallelFor(members.size(), 0, [&](size_t i) { memberOf(set.archive.members[i], options, members[i], &failures[i]); });
  for (const std::string& failure : failures) {
    if (!failure.empty()) {
      *error = failure;
      return false;
    }
  }
  RarWriter writer;
  RarArchiveOptions archiveOptions;
  archiveOptions.solid = options.solid;
  beginRarArchive(writer, archiveOptions);
  RarProgress progress;
  bool ok = false;
  std::string failure;
  std::atomic<bool> done{false};
  std::thread packer([&]() {
    ok = addRarMembers(writer, members, 0, &progress, failure);
    done = true;
  });
  size_t count = members.size();
  while (showProgress && !done) {
    drawProgress(progress.bytes, set.totalBytes, progress.members, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  packer.join();
  if (showProgress) {
    drawProgress(progress.bytes, set.totalBytes, progress.members, count);
    std::fputc('\n', stderr);
  }
  if (!ok) {
    *error = failure;
    return false;
  }
  out.insert(out.end(), writer.bytes.begin(), writer.bytes.end());
  return true;
}
