// The RAR subjects of the damage sweep, from the RAR writer.
#include "rar/rar_test_support.h"
#include "sweep_support.h"

namespace {

RarMember rarFile(const std::string& name, const std::vector<uint8_t>& data, int version, char method) {
  RarMember m = fileMember(name, data, method);
  m.unpackVersion = uint8_t(version);
  return m;
}

// Block offsets of a well-formed RAR archive behind its marker and main header.
std::vector<size_t> rarHeaderOffsets(const std::vector<uint8_t>& a) {
  // Offset 0 stands for the marker, which the walk below does not visit.
  std::vector<size_t> offsets = {0};
  // The marker takes 7 bytes, and a block keeps its header size at offset 5, so this lands on the
  // first block after the main header.
  size_t at = 7 + littleEndian16(a, 7 + 5);
  while (at + 7 <= a.size()) {
    offsets.push_back(at);
    // The header size leaves out data that follows the header. File blocks (0x74) and blocks with
    // flag 0x8000 hold the size of that data at offset 7: a header of 40 with 100 packed bytes
    // moves on by 140.
    bool added = a[at + 2] == 0x74 || (littleEndian16(a, at + 3) & 0x8000);
    at += littleEndian16(a, at + 5) + (added ? littleEndian32(a, at + 7) : 0);
  }
  return offsets;
}

SweepSubject rarSubject(const std::vector<RarMember>& members, bool solid) {
  SweepSubject s;
  s.archive = writeArchive(members, solid);
  for (const RarMember& m : members) {
    // Directories have no content to compare, so they are not listed as originals.
    if (!m.directory) s.files.push_back({m.name, m.data});
  }
  s.runner = hostProgram("rarsfx");
  s.stub = rarStub();
  s.headerOffsets = rarHeaderOffsets(s.archive);
  return s;
}

}  // namespace

std::vector<uint8_t> rarArchiveOf(const std::vector<OriginalFile>& files, int version, char method) {
  std::vector<RarMember> members;
  for (const OriginalFile& f : files) members.push_back(rarFile(f.path, f.data, version, method));
  return writeArchive(members, false);
}

SweepSubject smallRarSubject() {
  return rarSubject(
      {rarFile("a.txt", textBytes(120, 11), 20, '3'), directoryMember("d"),
       rarFile("d/b.txt", textBytes(90, 12), 15, '3'), rarFile("c.txt", textBytes(30, 13), 20, '0'),
       rarFile("e.txt", textBytes(70, 14), 20, '5')},
      false);
}

std::vector<SweepSubject> largeRarSubjects() {
  std::vector<SweepSubject> subjects;
  // Each generated buffer uses up one seed, so inserting a member changes the data of those after
  // it.
  uint32_t seed = 200;
  for (int version : {15, 20}) {
    for (bool solid : {false, true}) {
      std::vector<RarMember> members = {rarFile("t1.txt", textBytes(12000, seed++), version, '3'),
                                        rarFile("sub/t2.txt", textBytes(8000, seed++), version, '5'),
                                        rarFile("r.bin", randomBytes(2000, seed++), version, '3')};
      // The stored member is added to the archives that are not solid only.
      if (!solid) members.push_back(rarFile("s.bin", textBytes(3000, seed++), version, '0'));
      subjects.push_back(rarSubject(members, solid));
    }
  }
  std::vector<uint8_t> wave(12000);
  // Even and odd bytes run on two levels 40 apart. The values lie between 103 and 192, so the cast
  // to a byte does not wrap.
  for (size_t i = 0; i < wave.size(); i++) wave[i] = uint8_t(128 + ((i * 7) % 50) - 25 + (i % 2) * 40);
  RarMember audio = rarFile("wave.wav", wave, 20, '3');
  audio.multimedia = 2;
  subjects.push_back(rarSubject({audio, rarFile("t.txt", textBytes(4000, seed++), 20, '3')}, false));
  return subjects;
}
