// The LHA subjects of the damage sweep, from the LHA writer.
#include <stdexcept>

#include "sweep_support.h"
#include "tools/lhapack/lha_writer.h"

namespace {

struct LhaSpec {
  std::string path;
  LhaMethod method;
  int level;
  std::vector<uint8_t> data;
};

// Member header offsets of a well-formed LHA archive: level 0 and 1 headers are followed by
// their skip size, level 2 headers by their packed size.
std::vector<size_t> lhaHeaderOffsets(const std::vector<uint8_t>& a) {
  std::vector<size_t> offsets;
  size_t at = 0;
  while (at + 21 <= a.size() && a[at] != 0) {
    offsets.push_back(at);
    at += a[at + 20] == 2 ? littleEndian16(a, at) + littleEndian32(a, at + 7)
                          : a[at] + 2 + littleEndian32(a, at + 7);
  }
  return offsets;
}

SweepSubject lhaSubject(const std::vector<LhaSpec>& specs) {
  LhaArchive archive;
  archive.threads = 1;
  SweepSubject s;
  for (const LhaSpec& spec : specs) {
    LhaMemberOptions options;
    options.method = spec.method;
    options.level = spec.level;
    options.blockSymbols = 2000;  // several blocks per member: block headers get damaged too
    addLhaMemory(archive, spec.path, spec.data, 0x2A215C00, 1000000000, 0x20, options);
    s.files.push_back({spec.path, spec.data});
  }
  std::string error;
  if (!writeLhaArchive(archive, s.archive, &error)) throw std::runtime_error(error);
  s.runner = hostProgram("lhasfx");
  s.stub.assign(512, 0);  // the XOR of zero words is 0: the self-check passes
  s.headerOffsets = lhaHeaderOffsets(s.archive);
  return s;
}

}  // namespace

SweepSubject smallLhaSubject() {
  return lhaSubject({{"a.txt", LhaMethod::Lh5, 2, textBytes(120, 1)},
                     {"d/b.bin", LhaMethod::Lh1, 1, textBytes(80, 2)},
                     {"c.txt", LhaMethod::Lh0, 0, textBytes(20, 3)},
                     {"e.txt", LhaMethod::Lzs, 2, textBytes(60, 4)},
                     {"f.txt", LhaMethod::Lz5, 0, textBytes(60, 5)},
                     {"g.txt", LhaMethod::Lh6, 1, textBytes(70, 6)}});
}

std::vector<SweepSubject> largeLhaSubjects() {
  const LhaMethod methods[] = {LhaMethod::Lh0, LhaMethod::Lz4, LhaMethod::Lh1, LhaMethod::Lh4,
                               LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lzs, LhaMethod::Lz5};
  std::vector<SweepSubject> subjects;
  uint32_t seed = 100;
  for (LhaMethod m : methods) {
    std::vector<LhaSpec> specs;
    for (int level = 0; level < 3; level++) {
      std::string name = std::string(level == 1 ? "sub/" : "") + "m" + std::to_string(level) + ".dat";
      std::vector<uint8_t> data = level == 2 ? randomBytes(3000, seed++) : textBytes(9000, seed++);
      specs.push_back({name, m, level, data});
    }
    subjects.push_back(lhaSubject(specs));
  }
  return subjects;
}
