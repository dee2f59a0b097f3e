// Whole runs of build/host/rarsfx over archives from the writer behind a stub: what is
// unpacked, and every refusal and failure of the container with its message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "shell/self_check.h"
#include "rar_test_support.h"

namespace {

const std::string kCorrupt = "Das Archiv ist beschädigt.";
const std::string kStopQuestion = "Soll das Entpacken ganz abgebrochen werden?";

bool isReadOnly(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !(st.st_mode & 0200);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(RarExtract, StoredMembersComeOutByteExactWithAttributesAndTimes) {
  TempDir dir;
  std::vector<uint8_t> big = randomBytes(3 * 1024 * 1024 + 17, 1);
  std::vector<uint8_t> odd = textBytes(65537, 2);
  RarMember readOnly = fileMember("top\\mid\\ro.txt", textBytes(1000, 3));
  readOnly.attributes = 0x21;
  readOnly.dosDate = (19 << 9) | (7 << 5) | 14;    // 1999-07-14
  readOnly.dosTime = (13 << 11) | (45 << 5) | 11;  // 13:45:22
  RarMember hidden = fileMember("top/hidden.bin", randomBytes(10, 4));
  hidden.attributes = 0x02 | 0x10;  // the directory bit of a non-empty member is ignored
  std::vector<RarMember> members = {directoryMember("top"),
                                    directoryMember("top\\mid"),
                                    fileMember("top/mid/odd.txt", odd),
                                    readOnly,
                                    fileMember("top/empty", {}),
                                    hidden,
                                    fileMember("big.bin", big)};
  SfxRun run = runRarSfx(dir, writeArchive(members));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  std::string out = run.destination;
  EXPECT_EQ(readFile(out + "/top/mid/odd.txt"), odd);
  EXPECT_EQ(readFile(out + "/top/mid/ro.txt"), readOnly.data);
  EXPECT_TRUE(fileExists(out + "/top/empty"));
  EXPECT_TRUE(readFile(out + "/top/empty").empty());
  EXPECT_EQ(readFile(out + "/top/hidden.bin"), hidden.data);
  EXPECT_EQ(readFile(out + "/big.bin"), big);
  EXPECT_TRUE(isReadOnly(out + "/top/mid/ro.txt"));
  EXPECT_FALSE(isReadOnly(out + "/big.bin"));
  EXPECT_EQ(modificationTime(out + "/top/mid/ro.txt"), dosToUnix(readOnly.dosDate, readOnly.dosTime));
  EXPECT_EQ(modificationTime(out + "/big.bin"), dosToUnix(0x2821, 0x6000));
  EXPECT_EQ(listFiles(out).size(), 5u);
}

// Names are OEM (code page 850) unless the host system is Win32, whose names are ANSI.
TEST(RarExtract, NamesAreConvertedFromOemUnlessWin32) {
  TempDir dir;
  struct Case {
    std::string stored;
    uint8_t hostOs;
    std::string expected;  // UTF-8
  } cases[] = {
      {"Gr\x81\xE1"
       "e\\\x84rger.txt",
       kHostMsDos, "Grüße/ärger.txt"},
      {"\x84"
       "1.txt",
       kHostUnix, "ä1.txt"},
      {"\xE4"
       "2.txt",
       kHostWin32Os, "ä2.txt"},
      {"\xE4"
       "3.txt",
       kHostMsDos, "õ3.txt"},
  };
  std::vector<RarMember> members;
  for (const Case& c : cases) {
    members.push_back(fileMember(c.stored, textBytes(20, c.hostOs)));
    members.back().hostOs = c.hostOs;
  }
  SfxRun run = runRarSfx(dir, writeArchive(members));
  EXPECT_EQ(run.exitCode, 0);
  for (size_t i = 0; i < members.size(); i++) {
    EXPECT_EQ(readFile(run.destination + "/" + cases[i].expected), members[i].data) << cases[i].expected;
  }
  EXPECT_EQ(listFiles(run.destination).size(), members.size());
}

// Empty entries are directories by the attribute (host systems up to Win32) or by the flags
// 0xE0 (unpack version 20); anything else is an (empty) file.
TEST(RarExtract, DirectoryRules) {
  TempDir dir;
  struct Case {
    const char* name;
    uint32_t attributes;
    uint8_t hostOs;
    uint8_t version;
    uint16_t flags;
    bool directory;
  } cases[] = {
      {"attr-dos", 0x10, kHostMsDos, 15, 0, true},     {"attr-win", 0x10, kHostWin32Os, 20, 0, true},
      {"attr-unix", 0x10, kHostUnix, 15, 0, false},    {"flags-v20", 0x00, kHostUnix, 20, 0xE0, true},
      {"flags-v15", 0x00, kHostUnix, 15, 0xE0, false}, {"flags-part", 0x00, kHostUnix, 20, 0xC0, false},
  };
  std::vector<RarMember> members;
  for (const Case& c : cases) {
    RarMember m = fileMember(c.name, {});
    m.attributes = c.attributes;
    m.hostOs = c.hostOs;
    m.unpackVersion = c.version;
    m.extraFlags = c.flags;
    members.push_back(m);
  }
  SfxRun run = runRarSfx(dir, writeArchive(members));
  EXPECT_EQ(run.exitCode, 0);
  for (const Case& c : cases) {
    std::string path = run.destination + "/" + c.name;
    EXPECT_TRUE(fileExists(path) || isDirectory(path)) << c.name;
    EXPECT_EQ(isDirectory(path), c.directory) << c.name;
  }
}

// Blocks of other types (with and without added data), a longer main header, bytes behind a
// name and an end block are all stepped over.
TEST(RarExtract, OtherBlocksAndExtraHeaderBytesAreSteppedOver) {
  TempDir dir;
  RarWriter writer;
  RarArchiveOptions options;
  options.mainHeaderExtra = 9;
  beginRarArchive(writer, options);
  RarBlock comment;
  comment.blockType = 0x75;
  comment.headerBytes = {1, 2, 3, 4, 5};
  comment.addedData = randomBytes(300, 5);
  addRarBlock(writer, comment);
  RarMember first = fileMember("first.txt", textBytes(700, 6));
  first.extraHeaderBytes = {0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74};
  std::string error;
  ASSERT_TRUE(addRarMember(writer, first, error));
  RarBlock plain;
  plain.blockType = 0x7A;
  plain.headerBytes = randomBytes(20, 7);
  addRarBlock(writer, plain);
  RarMember second = fileMember("second.txt", textBytes(50, 8));
  ASSERT_TRUE(addRarMember(writer, second, error));
  addRarEndBlock(writer);

  SfxRun run = runRarSfx(dir, writer.bytes);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(readFile(run.destination + "/first.txt"), first.data);
  EXPECT_EQ(readFile(run.destination + "/second.txt"), second.data);
}

TEST(RarExtract, StubSelfCheck) {
  std::vector<uint8_t> archive = writeArchive({fileMember("a.txt", textBytes(100, 9))});
  std::vector<uint8_t> stub = rarStub();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool passes;
  };
  std::vector<Case> cases;
  cases.push_back({"stub as built", stub, true});
  for (size_t at : {size_t(0), size_t(kStubTagOffset + 1), stub.size() / 2, stub.size() - 1}) {
    std::vector<uint8_t> changed = stub;
    changed[at] ^= 0x20;
    cases.push_back({"one changed byte", changed, false});
  }
  std::vector<uint8_t> fourZeros = stub;
  fourZeros.insert(fourZeros.end(), 4, 0);  // same word positions for the marker: still zero
  cases.push_back({"four zero bytes between", fourZeros, true});
  std::vector<uint8_t> oneZero = stub;
  oneZero.push_back(0);
  cases.push_back({"one zero byte between", oneZero, false});
  cases.push_back({"no stub at all", {}, false});

  for (const Case& c : cases) {
    TempDir dir;
    std::vector<uint8_t> file = c.file;
    file.insert(file.end(), archive.begin(), archive.end());
    writeFile(dir / "paket.exe", file);
    SfxRun run = runSfxFile(dir / "paket.exe", dir / "out");
    if (c.passes) {
      EXPECT_EQ(run.exitCode, 0) << c.what;
      EXPECT_EQ(readFile(dir / "out/a.txt"), textBytes(100, 9)) << c.what;
    } else {
      EXPECT_EQ(run.exitCode, 1) << c.what;
      EXPECT_EQ(run.boxes, std::vector<std::string>{errorBox("Der Selbstentpacker ist beschädigt.")})
          << c.what;
      EXPECT_TRUE(listFiles(dir / "out").empty()) << c.what;
    }
  }
}

// The marker must be followed by at least 7 more bytes of file to be found.
TEST(RarExtract, ArchiveNotFound) {
  const std::vector<uint8_t> marker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  std::vector<uint8_t> stub = rarStub();
  std::vector<uint8_t> markerAtEnd = stub;
  markerAtEnd.insert(markerAtEnd.end(), marker.begin(), marker.end());
  markerAtEnd.insert(markerAtEnd.end(), 6, 0);
  std::vector<std::vector<uint8_t>> files = {
      stub, {0x52, 0x61, 0x72}, std::vector<uint8_t>(marker), std::vector<uint8_t>(8, 0x52), markerAtEnd};
  for (const auto& file : files) {
    TempDir dir;
    writeFile(dir / "paket.exe", file);
    SfxRun run = runSfxFile(dir / "paket.exe", dir / "out");
    EXPECT_EQ(run.exitCode, 1) << file.size();
    EXPECT_EQ(run.boxes, std::vector<std::string>{errorBox("RAR-Archiv nicht gefunden.")}) << file.size();
  }
}

// A 0x52 directly before the marker restarts the match at the marker's own first byte.
TEST(RarExtract, MarkerAfterItsFirstByteIsFound) {
  TempDir dir;
  std::vector<uint8_t> stub = rarStub();
  // A word ending in 'R' just before the marker; the same word XORed into another word of the
  // stub keeps the self-check at zero. The marker's 'R' then breaks a match of one byte.
  std::vector<uint8_t> prefix = {0x11, 0x22, 0x33, 0x52};
  std::vector<uint8_t> file = stub;
  file.insert(file.end(), prefix.begin(), prefix.end());
  for (int i = 0; i < 4; i++) file[68 + i] ^= prefix[i];
  std::vector<uint8_t> archive = writeArchive({fileMember("a.txt", textBytes(10, 1))});
  file.insert(file.end(), archive.begin(), archive.end());
  writeFile(dir / "paket.exe", file);
  SfxRun run = runSfxFile(dir / "paket.exe", dir / "out");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(readFile(dir / "out/a.txt"), textBytes(10, 1));
}

// A member that fails: its message, nothing left of it, then the question; answering No goes on
// with the next member and the run can still end well.
TEST(RarExtract, MemberRefusalsAndFailures) {
  const std::string kEncrypted = "Die Datei ist verschlüsselt.";
  const std::string kPartial = "Die Datei ist nur teilweise in diesem Archiv";
  const std::string kUnsupported = "Version nicht unterstützt.";
  struct Case {
    const char* what;
    void (*change)(RarMember&);
    std::string message;
  } cases[] = {
      {"encrypted", [](RarMember& m) { m.extraFlags = 0x04; }, kEncrypted},
      {"encrypted and split", [](RarMember& m) { m.extraFlags = 0x04 | 0x02; }, kEncrypted},
      {"split after", [](RarMember& m) { m.extraFlags = 0x02; }, kPartial},
      {"split before", [](RarMember& m) { m.extraFlags = 0x01; }, kPartial},
      {"version 29", [](RarMember& m) { m.unpackVersion = 29; }, kUnsupported},
      {"version 14", [](RarMember& m) { m.unpackVersion = 14; }, kUnsupported},
      {"method 6", [](RarMember& m) { m.method = '6'; }, kUnsupported},
      {"method /", [](RarMember& m) { m.method = '/'; }, kUnsupported},
      {"wrong data CRC", [](RarMember& m) { m.fileCrc = 0x12345678; }, kCorrupt},
      {"stored sizes differ", [](RarMember& m) { m.unpackedSize = int32_t(m.data.size() - 1); }, kCorrupt},
      {"negative unpacked size", [](RarMember& m) { m.unpackedSize = -5; }, kCorrupt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RarMember bad = fileMember("bad.txt", textBytes(70000, 10));
    c.change(bad);
    RarMember good = fileMember("good.txt", textBytes(300, 11));
    SfxRun run = runRarSfx(dir, writeArchive({bad, good}), "n");
    std::vector<std::string> expected = {errorBox(c.message), warningBox(kStopQuestion)};
    EXPECT_EQ(run.boxes, expected) << c.what;
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_FALSE(fileExists(dir / "out/bad.txt")) << c.what;
    EXPECT_EQ(readFile(dir / "out/good.txt"), good.data) << c.what;
  }
}

TEST(RarExtract, AnsweringYesEndsTheRunAfterAFailedMember) {
  TempDir dir;
  RarMember bad = fileMember("bad.txt", textBytes(100, 12));
  bad.fileCrc = 0;
  SfxRun run = runRarSfx(dir, writeArchive({bad, fileMember("good.txt", textBytes(10, 13))}), "y");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.boxes, (std::vector<std::string>{errorBox(kCorrupt), warningBox(kStopQuestion)}));
  EXPECT_TRUE(listFiles(run.destination).empty());
}

// In a solid archive the first failed member ends the run without the question.
TEST(RarExtract, SolidArchiveEndsAtTheFirstFailedMember) {
  TempDir dir;
  RarMember first = fileMember("first.txt", textBytes(100, 14));
  RarMember bad = fileMember("bad.txt", textBytes(100, 15));
  bad.fileCrc = 1;
  RarMember last = fileMember("last.txt", textBytes(100, 16));
  SfxRun run = runRarSfx(dir, writeArchive({first, bad, last}, true));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.boxes, std::vector<std::string>{errorBox(kCorrupt)});
  EXPECT_EQ(listFiles(run.destination), std::vector<std::string>{"first.txt"});
}

// Damaged headers and blocks end the whole run with one message and without the question. The
// first pass finds damage to the block chain before anything is written; the header check of
// the second pass stops at the member concerned.
TEST(RarExtract, DamagedHeadersAndBlocksEndTheRun) {
  struct Case {
    const char* what;
    void (*build)(RarWriter&);
    std::vector<std::string> extracted;
  } cases[] = {
      {"wrong header CRC",
       [](RarWriter& w) {
         RarMember m = fileMember("bad.txt", textBytes(10, 1));
         m.headerCrcXor = 0x0100;
         std::string e;
         addRarMember(w, m, e);
       },
       {"before.txt"}},
      {"headerSize too small for the name",
       [](RarWriter& w) {
         RarMember m = fileMember("bad.txt", textBytes(10, 1));
         m.headerSize = uint16_t(32 + m.name.size() - 1);  // the walk itself stays in step
         m.packedSize = int32_t(m.data.size() + 1);
         std::string e;
         addRarMember(w, m, e);
       },
       {"before.txt"}},
      {"trailing bytes",
       [](RarWriter& w) {
         w.bytes.insert(w.bytes.end(), {1, 2, 3});
       },
       {}},
      {"data past the end of the file",
       [](RarWriter& w) {
         RarMember m = fileMember("bad.txt", textBytes(100, 1));
         m.packedOverride = textBytes(99, 1);
         m.packedSize = 100;
         std::string e;
         addRarMember(w, m, e);
       },
       {}},
      {"block header smaller than its base",
       [](RarWriter& w) {
         RarBlock b;
         b.headerSize = 5;
         addRarBlock(w, b);
       },
       {}},
      {"block header smaller than its added size",
       [](RarWriter& w) {
         RarBlock b;
         b.addedSize = 0;
         b.headerSize = 9;
         addRarBlock(w, b);
       },
       {}},
      {"added size moving the walk back",
       [](RarWriter& w) {
         RarBlock b;
         b.addedSize = -200;
         b.headerBytes.assign(20, 0);
         addRarBlock(w, b);
       },
       {}},
      {"file header standing still",
       [](RarWriter& w) {
         RarMember m = fileMember("bad.txt", {});
         m.packedSize = -int32_t(32 + m.name.size());
         std::string e;
         addRarMember(w, m, e);
       },
       {}},
      {"file header moving back",
       [](RarWriter& w) {
         RarMember m = fileMember("bad.txt", {});
         m.packedSize = -1000;
         std::string e;
         addRarMember(w, m, e);
       },
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RarWriter writer;
    beginRarArchive(writer, RarArchiveOptions());
    std::string error;
    ASSERT_TRUE(addRarMember(writer, fileMember("before.txt", textBytes(20, 2)), error));
    c.build(writer);
    ASSERT_TRUE(addRarMember(writer, fileMember("after.txt", textBytes(20, 3)), error));
    if (std::string(c.what) == "trailing bytes" || std::string(c.what) == "data past the end of the file") {
      // these damages only exist at the end of the file: take the last member out again
      writer = RarWriter();
      beginRarArchive(writer, RarArchiveOptions());
      ASSERT_TRUE(addRarMember(writer, fileMember("before.txt", textBytes(20, 2)), error));
      c.build(writer);
    }
    SfxRun run = runRarSfx(dir, writer.bytes, "n");
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.boxes, std::vector<std::string>{errorBox(kCorrupt)}) << c.what;
    EXPECT_EQ(listFiles(run.destination), c.extracted) << c.what;
  }
}

// A cancel during a stored member and a failing write: the member's file is gone, a write
// failure has its one message, a cancel none, and neither asks the stop question.
TEST(RarExtract, CancelAndWriteFailureDuringAStoredMember) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string answers;
    std::vector<std::string> boxes;
  } cases[] = {
      // dispatches 1-3 walk the first pass, 4 the second; 10 is the 6th of the member's 16 chunks
      {"cancel", {"--cancel-at", "10"}, "y", {warningBox("Wollen Sie wirklich abbrechen?")}},
      {"write failure",
       {"--write-budget", "100000"},
       "y",
       {errorBox("Die Datei kann nicht geschrieben werden."), warningBox(kStopQuestion)}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<uint8_t> file = rarStub();
    std::vector<uint8_t> archive = writeArchive(
        {fileMember("big.bin", randomBytes(1000000, 17)), fileMember("next.txt", textBytes(10, 18))});
    file.insert(file.end(), archive.begin(), archive.end());
    writeFile(dir / "paket.exe", file);
    SfxRun run = runSfxFile(dir / "paket.exe", dir / "out", c.answers, c.options);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.boxes, c.boxes) << c.what;
    EXPECT_TRUE(listFiles(dir / "out").empty()) << c.what;
  }
}

// Every single changed byte in the headers of a small archive: the run ends with exit code 0 or
// 1, no crash and no hang, and says nothing but its own messages.
TEST(RarExtract, ChangedHeaderBytesNeverCrashOrHang) {
  RarWriter writer;
  beginRarArchive(writer, RarArchiveOptions());
  std::string error;
  RarBlock other;
  other.addedData = randomBytes(30, 19);
  addRarBlock(writer, other);
  ASSERT_TRUE(addRarMember(writer, directoryMember("d"), error));
  ASSERT_TRUE(addRarMember(writer, fileMember("d\\a.txt", textBytes(40, 20)), error));
  ASSERT_TRUE(addRarMember(writer, fileMember("b.txt", textBytes(5, 21)), error));
  addRarEndBlock(writer);
  const std::vector<uint8_t> archive = writer.bytes;
  std::vector<uint8_t> stub = rarStub();
  TempDir dir;
  for (size_t at = 0; at < archive.size(); at++) {
    for (uint8_t change : {uint8_t(0x01), uint8_t(0x80)}) {  // low bits; the sign of a size
      std::vector<uint8_t> file = stub;
      file.insert(file.end(), archive.begin(), archive.end());
      file[stub.size() + at] ^= change;
      writeFile(dir / "paket.exe", file);
      ProcessResult run = runProgram(
          {hostProgram("rarsfx"), "--answers", "n,n,n,n,n,n,n,n", dir / "paket.exe", dir / "out"}, "", 20);
      ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << at << " " << int(change);
      std::istringstream lines(run.errors);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.rfind("Fehler: ", 0) == 0 || line.rfind("Warnung: ", 0) == 0) << line;
      }
      ASSERT_EQ(system(("rm -rf '" + dir / "out" + "'").c_str()), 0);
    }
  }
}
