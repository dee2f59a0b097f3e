// Failures of the destination, injected through the host backend into whole runs of a real
// archive: a write that fails part-way, a failing close, failing attributes, a directory that
// cannot be created, an existing read-only file, a file name taken by a directory, little free
// space, and a cancel at every message dispatch. Built once per stub (SFX_RAR 0 or 1) and run in
// the test's own process, so that the run state can be inspected afterwards.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/host/host_control.h"
#include "shell/driver.h"
#include "shell/format.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"
#include "shell/util.h"
#include "sweep_support.h"
#if SFX_RAR
#include "rar/rar_test_support.h"
#else
#include "tools/lhapack/lha_writer.h"
#endif

namespace {

namespace fs = std::filesystem;

const std::string kCannotWrite = "Fehler: Die Datei kann nicht geschrieben werden.";
const std::string kCannotCreateDirectory = "Fehler: Das Verzeichnis kann nicht erzeugt werden.";
const std::string kStop = "Warnung: Soll das Entpacken ganz abgebrochen werden?";
const std::string kReallyCancel = "Warnung: Wollen Sie wirklich abbrechen?";
const std::string kNoSpace =
    "Warnung: Auf dem Datenträger ist nicht genug Platz frei. Soll das Archiv trotzdem entpackt werden?";

// The archive of every case: a small file, a large one in a directory (several flushes), and
// an empty one, which writes nothing and so succeeds even on a full disk.
const std::vector<OriginalFile>& members() {
  static const std::vector<OriginalFile> files = {
      {"a.txt", textBytes(5000, 1)}, {"dir/b.bin", textBytes(200000, 2)}, {"c.txt", {}}};
  return files;
}

std::vector<uint8_t> selfExtractor() {
#if SFX_RAR
  std::vector<uint8_t> stub = rarStub();
  std::vector<uint8_t> archive = rarArchiveOf(members(), 20, '3');
#else
  LhaArchive lha;
  lha.threads = 1;
  for (const OriginalFile& f : members()) addLhaMemory(lha, f.path, f.data, 0x2A215C00, 1000000000, 0x20, {});
  std::vector<uint8_t> archive;
  std::string error;
  EXPECT_TRUE(writeLhaArchive(lha, archive, &error)) << error;
  std::vector<uint8_t> stub(512, 0);  // a zero stub passes the self-check
#endif
  std::vector<uint8_t> file(stub.size() + archive.size());
  std::copy(stub.begin(), stub.end(), file.begin());
  std::copy(archive.begin(), archive.end(), file.begin() + long(stub.size()));
  return file;
}

std::vector<uint8_t> textBytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A Linux path as the message boxes show it: on drive Z:, in UTF-8.
std::string windowsPathOf(const std::string& path) { return ansiToUtf8(windowsPath(path)); }

struct Outcome {
  int errorFlag;
  std::vector<std::string> boxes;
  int32_t doneUnpacked;
  int32_t totalUnpacked;
  int progressPosition;
};

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx_ = dir_ / "paket.exe";
    out_ = dir_ / "out";
    writeFile(sfx_, selfExtractor());
    static int started = (prepareFormatStartup(), 1);
    (void)started;
  }

  // One whole run; faults and answers are set on hostControl by configure.
  Outcome run(const std::function<void(HostControl&)>& configure = {}) {
    hostControl = HostControl();
    char resolved[PATH_MAX];
    EXPECT_TRUE(realpath(sfx_.c_str(), resolved));
    hostControl.modulePath = windowsPath(resolved);
    hostControl.echoBoxes = false;
    if (configure) configure(hostControl);
    runState = RunState();
    EXPECT_TRUE(confirmDestination(utf8ToAnsi(out_).c_str()));
    runExtraction();
    freeBlock(runState.setupPath);
    EXPECT_EQ(runState.decodingActive, 0);
    return {runState.errorFlag, hostControl.boxes, runState.doneUnpacked, runState.totalUnpacked,
            hostControl.progressPosition};
  }

  static void answer(HostControl& h, const std::string& answers) {
    h.answers.assign(answers.begin(), answers.end());
  }

  // The files below the destination, with the contents of those that are members.
  void expectFiles(const std::vector<std::string>& paths) {
    EXPECT_EQ(listFiles(out_), paths);
    for (const OriginalFile& f : members()) {
      if (std::find(paths.begin(), paths.end(), f.path) != paths.end() && fileExists(out_ + "/" + f.path)) {
        EXPECT_EQ(readFile(out_ + "/" + f.path), f.data) << f.path;
      }
    }
  }

  static int32_t total() { return 5000 + 200000; }

  TempDir dir_;
  std::string sfx_;
  std::string out_;
};

TEST_F(FaultInjection, CleanRunWritesEverything) {
  Outcome o = run();
  EXPECT_EQ(o.errorFlag, 0);
  EXPECT_TRUE(o.boxes.empty());
  expectFiles({"a.txt", "c.txt", "dir/b.bin"});
  EXPECT_EQ(o.doneUnpacked, total());
  EXPECT_EQ(o.progressPosition, 1000);
}

TEST_F(FaultInjection, WriteFailingPartWayRemovesThePartialFile) {
  // a.txt fits, the large member gets its first 64 KB out and fails with the second.
  Outcome o = run([](HostControl& h) {
    h.writeBudget = 5000 + 70000;
    answer(h, "n");
  });
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kCannotWrite, kStop}));
  expectFiles({"a.txt", "c.txt"});
  EXPECT_EQ(o.errorFlag, 0);
  EXPECT_EQ(o.doneUnpacked, total());
  EXPECT_EQ(o.progressPosition, 1000);
}

TEST_F(FaultInjection, StoppingAfterAFailedWriteEndsTheRun) {
  Outcome o = run([](HostControl& h) {
    h.writeBudget = 5000 + 70000;
    answer(h, "y");
  });
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kCannotWrite, kStop}));
  expectFiles({"a.txt"});
  EXPECT_EQ(o.errorFlag, 1);
  EXPECT_EQ(o.doneUnpacked, total());  // the failed member counts its whole size
}

TEST_F(FaultInjection, FailingCloseOrAttributesRemovesEveryFile) {
  for (bool closing : {true, false}) {
    SCOPED_TRACE(closing ? "close fails" : "attributes fail");
    fs::remove_all(out_);
    Outcome o = run([&](HostControl& h) {
      h.failClose = closing;
      h.failSetAttributes = !closing;
      answer(h, "n,n,n");
    });
    EXPECT_EQ(o.boxes,
              (std::vector<std::string>{kCannotWrite, kStop, kCannotWrite, kStop, kCannotWrite, kStop}));
    expectFiles({});
    EXPECT_TRUE(fs::is_directory(out_ + "/dir"));  // directories are never removed
    EXPECT_EQ(o.doneUnpacked, total());
    EXPECT_EQ(o.progressPosition, 1000);
  }
}

TEST_F(FaultInjection, FileInPlaceOfADirectory) {
  fs::create_directories(out_);
  writeFile(out_ + "/dir", std::string("in the way"));
  Outcome o = run([](HostControl& h) { answer(h, "n"); });
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kCannotCreateDirectory, kStop}));
  expectFiles({"a.txt", "c.txt", "dir"});
  EXPECT_EQ(readFile(out_ + "/dir"), textBytesOf("in the way"));
  EXPECT_EQ(o.errorFlag, 0);
  EXPECT_EQ(o.doneUnpacked, total());
}

TEST_F(FaultInjection, ExistingReadOnlyFileIsReplacedOnlyWhenConfirmed) {
  for (std::string reply : {"y", "n", "c"}) {
    SCOPED_TRACE("answer " + reply);
    fs::remove_all(out_);
    fs::create_directories(out_);
    writeFile(out_ + "/a.txt", std::string("old"));
    chmod((out_ + "/a.txt").c_str(), 0444);
    Outcome o = run([&](HostControl& h) { answer(h, reply + ",n"); });
    ASSERT_FALSE(o.boxes.empty());
    std::string expected = "Warnung: Soll die Datei " + windowsPathOf(out_ + "/a.txt") +
                           " ersetzt werden? Es ist das R, S oder H Attribut gesetzt!";
    EXPECT_EQ(o.boxes[0], expected);
    std::vector<uint8_t> a = readFile(out_ + "/a.txt");
    EXPECT_EQ(a, reply == "y" ? members()[0].data : textBytesOf("old"));
    if (reply == "c") {
      EXPECT_EQ(o.boxes, (std::vector<std::string>{expected, kStop}));  // no message of its own
    } else {
      EXPECT_EQ(o.boxes.size(), 1u);
      EXPECT_EQ(o.errorFlag, 0);
    }
    EXPECT_EQ(o.doneUnpacked, total());
    chmod((out_ + "/a.txt").c_str(), 0644);
  }
}

TEST_F(FaultInjection, MemberNamedLikeAnExistingDirectory) {
  fs::create_directories(out_ + "/c.txt");
  Outcome o = run([](HostControl& h) { answer(h, "n"); });
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kStop}));  // no question, no message of its own
  EXPECT_TRUE(fs::is_directory(out_ + "/c.txt"));
  expectFiles({"a.txt", "dir/b.bin"});
  EXPECT_EQ(o.errorFlag, 0);
  EXPECT_EQ(o.doneUnpacked, total());
}

TEST_F(FaultInjection, LittleFreeSpaceAsksBeforeWritingAnything) {
  Outcome refused = run([](HostControl& h) {
    h.freeBytes = 100000;
    answer(h, "n");
  });
  EXPECT_EQ(refused.boxes, (std::vector<std::string>{kNoSpace}));
  EXPECT_EQ(refused.errorFlag, 1);
  EXPECT_FALSE(fs::exists(out_));
  Outcome accepted = run([](HostControl& h) {
    h.freeBytes = 100000;
    answer(h, "y");
  });
  EXPECT_EQ(accepted.boxes, (std::vector<std::string>{kNoSpace}));
  expectFiles({"a.txt", "c.txt", "dir/b.bin"});
}

// Windows NT reports large drives in true clusters: 2 TB and 64 KB free in 4 KB clusters makes
// 2^32 + 128 sectors, which must not be taken for 128.
TEST_F(FaultInjection, MoreThanTwoTerabytesFreeIsEnough) {
  for (int64_t spare : {int64_t(64) << 10, int64_t(1) << 40}) {
    SCOPED_TRACE(spare);
    fs::remove_all(out_);
    Outcome o = run([&](HostControl& h) {
      h.freeBytes = (int64_t(2) << 40) + spare;
      h.clusterSectors = 8;
      answer(h, "n");
    });
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(o.errorFlag, 0);
    expectFiles({"a.txt", "c.txt", "dir/b.bin"});
  }
}

// A cancel confirmed at any message dispatch ends the run without an error message, keeps
// exactly the members completed before it and counts the member it interrupted in full.
TEST_F(FaultInjection, CancelAtEveryDispatch) {
  run();
  int dispatches = hostControl.dispatches;
  ASSERT_GT(dispatches, 3);
  for (int n = 1; n <= dispatches; n++) {
    SCOPED_TRACE("cancel at dispatch " + std::to_string(n));
    fs::remove_all(out_);
    Outcome o = run([&](HostControl& h) {
      h.cancelAfterDispatches = n;
      answer(h, "y");
    });
    EXPECT_EQ(o.boxes, (std::vector<std::string>{kReallyCancel}));
    EXPECT_EQ(o.errorFlag, 1);
    std::vector<std::string> files = fs::exists(out_) ? listFiles(out_) : std::vector<std::string>();
    // Members are extracted in archive order: what is there is a complete prefix of it.
    size_t kept = 0;
    int32_t keptBytes = 0;
    while (kept < members().size() &&
           std::find(files.begin(), files.end(), members()[kept].path) != files.end()) {
      EXPECT_EQ(readFile(out_ + "/" + members()[kept].path), members()[kept].data);
      keptBytes += int32_t(members()[kept].data.size());
      kept++;
    }
    EXPECT_EQ(files.size(), kept) << "a file outside the completed prefix was left";
    int32_t next = kept < members().size() ? int32_t(members()[kept].data.size()) : 0;
    EXPECT_TRUE(o.doneUnpacked == keptBytes || o.doneUnpacked == keptBytes + next) << o.doneUnpacked;
  }
}

}  // namespace
