// Self-extractors made from the built stubs, then signed with osslsigncode directly: they
// verify, unpack byte-exact through the runners, every stub byte but the two fields signing
// rewrites stays covered by the self-check, and the certificate table with its alignment is not
// read as part of the archive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/self_check.h"
#include "rar/rar_test_support.h"
#include "support/test_support.h"
#include "tools/lhapack/lha_writer.h"

namespace {

const std::string kStubDamaged = "Fehler: Der Selbstentpacker ist beschädigt.";
const std::string kCorrupt = "Fehler: Das Archiv ist beschädigt.";

uint32_t wordAt(const std::vector<uint8_t>& data, size_t at) {
  return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
}
void putWord(std::vector<uint8_t>& data, size_t at, uint32_t word) {
  for (int i = 0; i < 4; i++) data[at + i] = uint8_t(word >> (8 * i));
}
size_t certificateEntry(const std::vector<uint8_t>& file) {
  return wordAt(file, kPeOffsetField) + kCertificateEntry;
}

// A program found along PATH, as a shell would find it.
std::string tool(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  }
  return name;
}

// A key and a self-signed certificate, made once per run.
const TempDir& signingKit() {
  static TempDir kit;
  static bool made = false;
  if (!made) {
    ProcessResult r = runProgram({tool("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  kit / "k.pem", "-out", kit / "c.pem", "-days", "30", "-subj", "/CN=Test"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    made = true;
  }
  return kit;
}

// file signed by osslsigncode with SHA-256.
std::vector<uint8_t> signedCopy(const std::vector<uint8_t>& file) {
  TempDir dir;
  writeFile(dir / "in.exe", file);
  ProcessResult r =
      runProgram({tool("osslsigncode"), "sign", "-certs", signingKit() / "c.pem", "-key",
                  signingKit() / "k.pem", "-h", "sha256", "-in", dir / "in.exe", "-out", dir / "out.exe"});
  EXPECT_EQ(r.exitCode, 0) << "osslsigncode (make deps installs it): " << r.output << r.errors;
  return r.exitCode == 0 ? readFile(dir / "out.exe") : std::vector<uint8_t>();
}

struct Member {
  std::string path;  // '/' separated
  std::vector<uint8_t> data;
};

struct Subject {
  const char* name;
  std::string runner;
  std::vector<uint8_t> file;  // stub + archive, unsigned
  std::vector<Member> files;  // what it unpacks
};

std::vector<Member> originals(size_t lastSize) {
  std::vector<uint8_t> last = randomBytes(lastSize, 3);
  std::fill(last.end() - 16, last.end(), 0);  // zero bytes right in front of the padding
  return {{"a.txt", textBytes(30000, 1)}, {"dir/b.bin", randomBytes(5000, 2)}, {"z.bin", last}};
}

Subject lhaSubject() {
  Subject s{"LHA", hostProgram("lhasfx"), readFile(winStub("lhasfx.exe")), originals(999)};
  LhaArchive archive;
  LhaMemberOptions stored;
  parseLhaMethod("lh0", &stored.method);
  for (const Member& f : s.files) {
    LhaMemberOptions options = f.path == "z.bin" ? stored : LhaMemberOptions{};
    addLhaMemory(archive, f.path, f.data, 0x56EF6DAF, 1690000000, 0x20, options);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(writeLhaArchive(archive, bytes, &error)) << error;
  s.file.insert(s.file.end(), bytes.begin(), bytes.end());
  return s;
}

// A RAR self-extractor whose length leaves padding zero bytes in front of the table; its last
// member is stored and ends in zero bytes too.
Subject rarSubject(size_t padding) {
  Subject s{"RAR", hostProgram("rarsfx"), readFile(winStub("rarsfx.exe")), {}};
  for (size_t lastSize = 1000;; lastSize++) {
    s.files = originals(lastSize);
    std::vector<uint8_t> archive = writeArchive({fileMember("a.txt", s.files[0].data, '3'),
                                                 fileMember("dir\\b.bin", s.files[1].data, '5'),
                                                 fileMember("z.bin", s.files[2].data, '0')});
    if ((s.file.size() + archive.size() + padding) % 8 != 0) continue;
    s.file.insert(s.file.end(), archive.begin(), archive.end());
    return s;
  }
}

std::vector<Subject> subjects() { return {lhaSubject(), rarSubject(0), rarSubject(5)}; }

ProcessResult unpack(const Subject& s, const std::vector<uint8_t>& file, const TempDir& dir) {
  writeFile(dir / "paket.exe", file);
  return runProgram({s.runner, dir / "paket.exe", dir / "out"});
}

TEST(SignedSfx, SignedFilesVerifyAndUnpackByteExact) {
  for (const Subject& s : subjects()) {
    SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(s.file.size() % 8) +
                 " bytes past an 8-byte boundary");
    std::vector<uint8_t> file = signedCopy(s.file);
    ASSERT_GT(file.size(), s.file.size());
    TempDir dir;
    writeFile(dir / "paket.exe", file);
    ProcessResult verified = runProgram(
        {tool("osslsigncode"), "verify", "-CAfile", signingKit() / "c.pem", "-in", dir / "paket.exe"});
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.errors;
    ProcessResult r = unpack(s, file, dir);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    for (const Member& f : s.files) EXPECT_EQ(readFile(dir / "out/" + f.path), f.data) << f.path;
  }
}

// Every byte of the headers but the checksum and the certificate entry, a byte of the code and
// one of the data section: one changed byte stops the run before anything is written.
TEST(SignedSfx, EveryOtherStubByteIsStillChecked) {
  for (const Subject& s : {lhaSubject(), rarSubject(3)}) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> file = signedCopy(s.file);
    ASSERT_FALSE(file.empty());
    size_t stubSize = readFile(winStub(s.name == std::string("LHA") ? "lhasfx.exe" : "rarsfx.exe")).size();
    size_t checksum = wordAt(file, kPeOffsetField) + kChecksumField;
    size_t entry = certificateEntry(file);
    std::vector<size_t> offsets = {0x400, stubSize - 100, stubSize - 1};
    for (size_t at = 0; at < 512; at++) {
      bool rewritten =
          (at >= checksum && at < checksum + 4) || (at >= entry && at < entry + kCertificateEntrySize);
      if (!rewritten) offsets.push_back(at);
    }
    TempDir dir;
    for (size_t at : offsets) {
      std::vector<uint8_t> changed = file;
      changed[at] ^= 0x10;
      writeFile(dir / "paket.exe", changed);
      ProcessResult r = runProgram({s.runner, "--verify", dir / "paket.exe"});
      ASSERT_EQ(r.exitCode, 1) << "offset " << at;
      ASSERT_EQ(r.errors, kStubDamaged + "\n") << "offset " << at;
    }
    // The checksum is the signing tool's to change.
    std::vector<uint8_t> changed = file;
    changed[checksum] ^= 0x10;
    ProcessResult r = unpack(s, changed, dir);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readFile(dir / "out/a.txt"), s.files[0].data);
  }
}

TEST(SignedSfx, DamagedMemberOfASignedFileIsReported) {
  for (const Subject& s : {lhaSubject(), rarSubject(0)}) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> file = signedCopy(s.file);
    ASSERT_FALSE(file.empty());
    file[s.file.size() - 500] ^= 0x01;  // inside the last member's data
    TempDir dir;
    ProcessResult r = unpack(s, file, dir);
    EXPECT_NE(r.errors.find(kCorrupt), std::string::npos) << r.errors;
    EXPECT_FALSE(fileExists(dir / "out/z.bin"));
    EXPECT_EQ(readFile(dir / "out/a.txt"), s.files[0].data);
  }
}

// Only an entry that describes a table ending exactly at the file's end ends the archive, and
// only zero bytes in front of it are its alignment.
TEST(SignedSfx, CertificateEntryEndsTheArchiveOnlyWhenItDescribesTheFilesEnd) {
  Subject s = rarSubject(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> between;  // bytes between the archive and the "table"
    int32_t startShift;            // added to the table's true start in the entry
    int32_t lengthShift;           // added to its true length
    bool unpacks;
  } cases[] = {
      {"table at the end", {}, 0, 0, true},
      {"table behind seven zero bytes", std::vector<uint8_t>(7, 0), 0, 0, true},
      {"table behind eight zero bytes", std::vector<uint8_t>(8, 0), 0, 0, false},
      {"table behind a non-zero byte", {0, 0, 1}, 0, 0, false},
      {"entry ending before the end", {}, 0, -1, false},
      {"entry ending past the end", {}, 0, 1, false},
      {"entry of length 0 at the end", {}, 16, -16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = s.file;
    file.insert(file.end(), c.between.begin(), c.between.end());
    uint32_t start = uint32_t(file.size());
    file.resize(file.size() + 16, 0xA5);  // the "table"
    putWord(file, certificateEntry(file), start + c.startShift);
    putWord(file, certificateEntry(file) + 4, 16 + c.lengthShift);
    TempDir dir;
    ProcessResult r = unpack(s, file, dir);
    if (c.unpacks) {
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      for (const Member& f : s.files) EXPECT_EQ(readFile(dir / "out/" + f.path), f.data) << f.path;
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.errors, kCorrupt + "\n");
    }
  }
}

}  // namespace
