// Members are packed one at a time by a pool of threads through the writer's own entry point,
// so the progress line can count finished bytes; the results are joined in archive order.
#include "pack.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/common/parallel_for.h"

namespace {

struct PackedMember {
  std::vector<uint8_t> bytes;  // header and packed data, without the end mark
  std::string error;
};

void packOne(const LhaMember& member, PackedMember& result) {
  LhaArchive one;
  one.members.push_back(member);
  one.threads = 1;
  if (!writeLhaArchive(one, result.bytes, &result.error)) return;
  result.bytes.pop_back();  // the end mark comes once, behind the last member
}

}  // namespace

void drawProgress(uint64_t done, uint64_t total, size_t members, size_t count) {
  int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::fprintf(stderr, "\rmksfx: packing %3d%% (%zu of %zu members)", percent, members, count);
  std::fflush(stderr);
}

bool packSources(const SourceSet& set, bool showProgress, std::vector<uint8_t>& out, std::string* error) {
  const std::vector<LhaMember>& members = set.archive.members;
  size_t count = members.size();
  std::vector<PackedMember> packed(count);
  std::atomic<size_t> finished{0};
  std::atomic<uint64_t> doneBytes{0};
  // The members are packed on one thread per processor while this thread draws the progress.
  std::thread packer([&]() {
    parallelFor(count, 0, [&](size_t i) {
      packOne(members[i], packed[i]);
      doneBytes += set.memberBytes[i];
      finished++;
    });
  });
  while (showProgress && finished < count) {
    drawProgress(doneBytes, set.totalBytes, finished, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  packer.join();
  if (showProgress) {
    drawProgress(set.totalBytes, set.totalBytes, count, count);
    std::fputc('\n', stderr);
  }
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
