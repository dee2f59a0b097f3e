// Output paths and member output: the overwrite question, attributes, clean-up, progress count.
#include <sys/stat.h>
#include "shell_fixture.h"
#include "shell/member_output.h"
#include "shell/output_path.h"
#include "shell/util.h"

namespace {

// The result is copied into a string before the allocated block is released, so callers have
// nothing to free.
std::string outputPath(const std::string& member, int oemNames = 0) {
  char* path = buildOutputPath(member.data(), int32_t(member.size()), oemNames);
  std::string result = path;
  freeBlock(path);
  return result;
}

TEST(OutputPath, CleansEveryComponentIntoTheDestination) {
  // Nine bytes are the eight characters of the path and its terminating zero; destinationLength
  // leaves the zero out.
  blockCopy(DestinationPath, "D:\\Ziel\\", 9);
  runState.destinationLength = 8;
  // Trailing dots and spaces are dropped, and a component with nothing left becomes NONAME, which
  // is why ".." cannot climb out of the destination. Only '/' separates: a backslash is a
  // forbidden character and turns into '_'. A device name counts up to the first dot with spaces
  // before it ignored, so "aux .c" gets the underscore, while COM0 and LPT without a digit do not.
  struct Case {
    const char* member;
    const char* expected;
  } cases[] = {
      {"a/b/text.txt", "D:\\Ziel\\a\\b\\text.txt"},
      {"a/b/", "D:\\Ziel\\a\\b"},
      {"../x", "D:\\Ziel\\NONAME\\x"},
      {"./x", "D:\\Ziel\\NONAME\\x"},
      {"a//b", "D:\\Ziel\\a\\NONAME\\b"},
      {"/x", "D:\\Ziel\\NONAME\\x"},
      {"name. .", "D:\\Ziel\\name"},
      {"   ", "D:\\Ziel\\NONAME"},
      {"d:x?y", "D:\\Ziel\\d_x_y"},
      {"", "D:\\Ziel\\NONAME"},
      {"a\\..\\b", "D:\\Ziel\\a_.._b"},
      {"x\x01<>|\"*y", "D:\\Ziel\\x______y"},
      {"\xE4\xFC\xDF.txt", "D:\\Ziel\\\xE4\xFC\xDF.txt"},
      // Device names would open a device instead of a file.
      {"con/con", "D:\\Ziel\\_con\\_con"},
      {"CON", "D:\\Ziel\\_CON"},
      {"Nul.txt", "D:\\Ziel\\_Nul.txt"},
      {"aux .c", "D:\\Ziel\\_aux .c"},
      {"LPT1.doc", "D:\\Ziel\\_LPT1.doc"},
      {"com9", "D:\\Ziel\\_com9"},
      {"prn.", "D:\\Ziel\\_prn"},
      {"COM0", "D:\\Ziel\\COM0"},
      {"CONSOLE", "D:\\Ziel\\CONSOLE"},
      {"LPT", "D:\\Ziel\\LPT"},
      {"xcon", "D:\\Ziel\\xcon"},
  };
  for (const Case& c : cases) EXPECT_EQ(outputPath(c.member), c.expected) << "member " << c.member;
}

TEST(OutputPath, OemNamesAreConvertedBeforeCleaning) {
  blockCopy(DestinationPath, "D:\\Ziel\\", 9);
  runState.destinationLength = 8;
  // The literals are split because a hex escape takes in every hex digit that follows: in
  // "\x81ber" the letters b and e would become part of the number. With the flag set, OEM 0x81
  // turns into ANSI 0xFC; without it the byte stays as it is.
  EXPECT_EQ(outputPath("\x81"
                       "ber",
                       1),
            "D:\\Ziel\\\xFC"
            "ber");
  EXPECT_EQ(outputPath("\x81"
                       "ber",
                       0),
            "D:\\Ziel\\\x81"
            "ber");
  EXPECT_EQ(outputPath("gro\xE1/\x8E", 1), "D:\\Ziel\\gro\xDF\\\xC4");
}

TEST(NameChars, TheForbiddenSet) {
  std::string forbidden;
  // The characters are collected in byte order, so the expected string is sorted by code. No byte
  // from 0x80 up may appear in it, which keeps umlauts in names. Control characters are checked
  // separately below.
  for (int b = 0; b < 256; b++) {
    if (!isNameCharAllowed(static_cast<unsigned char>(b)) && b >= 0x20) forbidden += char(b);
  }
  EXPECT_EQ(forbidden, "\"*/:<>?\\|");
  for (int b = 0; b < 0x20; b++) EXPECT_EQ(isNameCharAllowed(static_cast<unsigned char>(b)), 0);
}

// Calls extractMember() directly, without the driver and its two passes. One small archive with a
// good and a failing record serves all the tests; the target path and the attributes are chosen
// per call.
class MemberOutputTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    content = "Inhalt der Datei\n";
    writeFile(temp / "archive.bin", fakeArchive({{'F', "x", content}, {'B', "y", content}}));
    openArchive(temp / "archive.bin");
    mkdir((temp / "dest").c_str(), 0777);
    setDestination(temp / "dest");
  }
  // Extracts the member of kind 'F' (good) or 'B' (fails while decoding) to the member path.
  void extract(const std::string& member, char kind = 'F', uint32_t attributes = 0x20) {
    // The first record takes 7 bytes besides its data: kind, name length, the one-letter name and
    // four size bytes. With 17 bytes of content, the 'B' record starts at offset 24.
    inputSeek(kind == 'F' ? 0 : 7 + int32_t(content.size()), kSeekBegin);
    MemberEntry entry;
    // Reading the header also leaves the input at the member's data. The fake seekToMemberData()
    // does not move it, so nothing may read or seek between here and extractMember().
    ASSERT_EQ(readMemberHeader(&entry), HeaderRead);
    // The fake header gives every file 0x20, so the wanted word is put in after reading.
    entry.attributes = attributes;
    std::string path = outputPath(member);
    // extractMember() gets a modifiable, zero-terminated buffer instead of the string's own
    // memory.
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back(0);
    extractMember(writable.data(), &entry);
  }
  std::string dest(const std::string& name) { return temp / ("dest/" + name); }
  std::string content;
};

TEST_F(MemberOutputTest, WritesNewFileInMissingDirectoriesWithAttributes) {
  // A start value other than 0 shows that the member's size is added to the count and does not
  // replace it: 100 becomes 117.
  runState.doneUnpacked = 100;
  extract("a/b/c/file.txt", 'F', 0x10 | 0x40 | 0x21);
  EXPECT_EQ(runState.errorFlag, 0);
  std::vector<uint8_t> written = readFile(dest("a/b/c/file.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()), content);
  EXPECT_EQ(hostControl.lastAttributes, 0x21u);  // only the bits 0x27
  struct stat st;
  ASSERT_EQ(stat(dest("a/b/c/file.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only
  EXPECT_EQ(runState.doneUnpacked, 100 + int32_t(content.size()));
  EXPECT_TRUE(hostControl.boxes.empty());
}

// A file's folder is looked at again only when it is not the previous file's folder: folders of
// equal length, a return to an earlier one, a subfolder and a longer sibling are each made.
TEST_F(MemberOutputTest, FilesLandInTheirFoldersInAnyOrder) {
  // "ab" begins with "a", so comparing only the length of the shorter folder name would take the
  // two for the same folder.
  for (const char* name : {"a/x", "b/y", "a/z", "a/c/w", "a/v", "ab/u", "b/t"}) {
    extract(name);
    EXPECT_EQ(runState.errorFlag, 0) << name;
    std::vector<uint8_t> written = readFile(dest(name));
    EXPECT_EQ(std::string(written.begin(), written.end()), content) << name;
  }
  EXPECT_TRUE(hostControl.boxes.empty());
}

TEST_F(MemberOutputTest, OverwriteQuestionAnswers) {
  // 'y' replaces the file, 'n' keeps it and lets the run go on, 'c' keeps it and sets errorFlag.
  // The member's size is counted in every case, so that skipped files do not hold the progress
  // count back.
  struct Case {
    char answer;
    bool readOnly;
    bool replaced;
    int32_t errorFlag;
  } cases[] = {{'y', false, true, 0}, {'n', false, false, 0}, {'c', false, false, 1}, {'y', true, true, 0}};
  for (const Case& c : cases) {
    runState.errorFlag = 0;
    runState.doneUnpacked = 0;
    hostControl.boxes.clear();
    hostControl.answers = {c.answer};
    hostControl.nextAnswer = 0;
    writeFile(dest("old.txt"), "alt");
    chmod(dest("old.txt").c_str(), c.readOnly ? 0444 : 0644);
    extract("old.txt");
    // The path is in the ANSI code page while the recorded boxes are compared as UTF-8, hence the
    // conversion.
    std::string question =
        "Warnung: Soll die Datei " + ansiToUtf8(windowsPath(dest("old.txt"))) + " ersetzt werden?";
    if (c.readOnly) question += " Es ist das R, S oder H Attribut gesetzt!";
    ASSERT_EQ(hostControl.boxes.size(), 1u);
    EXPECT_EQ(hostControl.boxes[0], question);
    std::vector<uint8_t> now = readFile(dest("old.txt"));
    EXPECT_EQ(std::string(now.begin(), now.end()), c.replaced ? content : "alt") << c.answer;
    EXPECT_EQ(runState.errorFlag, c.errorFlag) << c.answer;
    EXPECT_EQ(runState.doneUnpacked, int32_t(content.size())) << c.answer;
    chmod(dest("old.txt").c_str(), 0644);
  }
}

// The word the stub sets becomes the write permission and the text of user.DOSATTRIB, from
// which hidden, system and archive are read back.
TEST_F(MemberOutputTest, AttributeWordsBecomeWritePermissionAndDosAttrib) {
  // Only the bits of 0x27 survive: 0x10 | 0x40 | 0x24 is stored as 0x24. A word of 0 leaves no
  // text at all and reads back as kAttributeNormal.
  struct Case {
    uint32_t stored;
    bool readOnly;
    const char* text;
    uint32_t readBack;
  } cases[] = {
      {0x00, false, "", kAttributeNormal}, {0x20, false, "0x20", 0x20},
      {0x01, true, "0x1", 0x01},           {0x21, true, "0x21", 0x21},
      {0x02, false, "0x2", 0x02},          {0x06, false, "0x6", 0x06},
      {0x27, true, "0x27", 0x27},          {0x10 | 0x40 | 0x24, false, "0x24", 0x24},
  };
  for (const Case& c : cases) {
    // The number makes the names differ, so no overwrite question comes up between the cases.
    std::string name = "word" + std::to_string(c.stored);
    extract(name, 'F', c.stored);
    EXPECT_EQ(runState.errorFlag, 0) << name;
    struct stat st;
    ASSERT_EQ(stat(dest(name).c_str(), &st), 0) << name;
    EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << name;
    EXPECT_EQ(dosAttributeText(dest(name)), c.text) << name;
    EXPECT_EQ(sysGetAttributes(windowsPath(dest(name)).c_str()), c.readBack) << name;
  }
  // A directory keeps its write permission; its word is stored all the same.
  mkdir(dest("folder").c_str(), 0777);
  // 0x03 is read-only plus hidden. Read-only is read back from the write permission, which the
  // directory keeps, so only hidden returns although the text says 0x3.
  EXPECT_EQ(sysSetAttributes(windowsPath(dest("folder")).c_str(), 0x03), 1);
  EXPECT_EQ(dosAttributeText(dest("folder")), "0x3");
  EXPECT_EQ(sysGetAttributes(windowsPath(dest("folder")).c_str()), kAttributeDirectory | kAttributeHidden);
  EXPECT_TRUE(hostControl.boxes.empty());
}

// Hidden and system files, as Wine and Samba mark them, get the attribute line; replacing one
// clears the marks before the new file gets the member's own (here none).
TEST_F(MemberOutputTest, OverwriteQuestionNamesHiddenAndSystemFiles) {
  // line tells whether the question carries the extra sentence. The archive bit 0x20 alone does
  // not bring it; 0x02 (hidden) or 0x04 (system) does, also together with 0x20. The samba4 value
  // contains zero bytes, so its length is given explicitly; otherwise the string would end after
  // "0x22".
  struct Case {
    const char* name;
    std::string text;
    bool line;
  } cases[] = {
      {"plain", "", false},
      {"archive", "0x20", false},
      {"hidden", "0x2", true},
      {"system", "0x24", true},
      {"samba4", std::string("0x22\0\3\0\3\0\0\0\x11\0\0\0", 14), true},
  };
  for (const Case& c : cases) {
    runState.errorFlag = 0;
    hostControl.boxes.clear();
    hostControl.answers = {'y'};
    hostControl.nextAnswer = 0;
    writeFile(dest(c.name), "alt");
    setDosAttributeText(dest(c.name), c.text);
    // The member's own word is 0, so any text found afterwards could only be left over from the
    // replaced file.
    extract(c.name, 'F', 0x00);
    std::string question =
        "Warnung: Soll die Datei " + ansiToUtf8(windowsPath(dest(c.name))) + " ersetzt werden?";
    if (c.line) question += " Es ist das R, S oder H Attribut gesetzt!";
    ASSERT_EQ(hostControl.boxes.size(), 1u) << c.name;
    EXPECT_EQ(hostControl.boxes[0], question) << c.name;
    std::vector<uint8_t> now = readFile(dest(c.name));
    EXPECT_EQ(std::string(now.begin(), now.end()), content) << c.name;
    EXPECT_EQ(dosAttributeText(dest(c.name)), "") << c.name;
  }
}

// As on Windows, a hidden or system file whose marks could not be cleared is not replaced.
TEST_F(MemberOutputTest, HiddenOrSystemFileThatKeepsItsMarksIsNotReplaced) {
  for (const char* text : {"0x2", "0x4", "0x20"}) {
    runState.errorFlag = 0;
    hostControl.boxes.clear();
    hostControl.answers = {'y'};
    hostControl.nextAnswer = 0;
    // The switch makes both steps fail: clearing the marks of the old file and setting the
    // attributes of the new one. For 0x2 and 0x4 the first failure already stops the replacement,
    // and the old content stays. 0x20 needs no clearing, so the old file is gone by the time the
    // second step fails and the new one is deleted.
    hostControl.failSetAttributes = true;
    writeFile(dest("marked"), "alt");
    setDosAttributeText(dest("marked"), text);
    extract("marked");
    EXPECT_EQ(runState.errorFlag, 1) << text;
    // A file with the archive mark alone is replaced, and then fails at its attributes.
    if (std::string(text) == "0x20") {
      EXPECT_FALSE(fileExists(dest("marked")));
      continue;
    }
    std::vector<uint8_t> now = readFile(dest("marked"));
    EXPECT_EQ(std::string(now.begin(), now.end()), "alt") << text;
    EXPECT_EQ(dosAttributeText(dest("marked")), text);
    unlink(dest("marked").c_str());
  }
}

// Without user extended attributes only read-only is kept, and nothing fails.
TEST_F(MemberOutputTest, FileSystemWithoutExtendedAttributesKeepsReadOnlyOnly) {
  hostControl.noExtendedAttributes = true;
  // 0x23 is archive, hidden and read-only. Only read-only can be expressed as a file permission,
  // so the other two bits are lost without an error.
  extract("ro-hidden", 'F', 0x23);
  EXPECT_EQ(runState.errorFlag, 0);
  EXPECT_TRUE(hostControl.boxes.empty());
  EXPECT_EQ(dosAttributeText(dest("ro-hidden")), "");
  EXPECT_EQ(sysGetAttributes(windowsPath(dest("ro-hidden")).c_str()), kAttributeReadOnly);
}

TEST_F(MemberOutputTest, FailuresDeleteThePartialFile) {
  // budget limits the bytes that can be written, with -1 for no limit; 5 runs out within the 17
  // bytes of content.
  struct Case {
    const char* name;
    char kind;
    int64_t budget;
    bool failClose;
    bool failAttributes;
    const char* box;
  } cases[] = {
      {"corrupt", 'B', -1, false, false, "Fehler: Das Archiv ist beschädigt."},
      {"diskfull", 'F', 5, false, false, "Fehler: Die Datei kann nicht geschrieben werden."},
      {"close", 'F', -1, true, false, "Fehler: Die Datei kann nicht geschrieben werden."},
      {"attributes", 'F', -1, false, true, "Fehler: Die Datei kann nicht geschrieben werden."},
  };
  for (const Case& c : cases) {
    runState.errorFlag = 0;
    runState.doneUnpacked = 10;
    hostControl.boxes.clear();
    // All three switches are set in every round, so a failure from the previous case does not
    // carry over.
    hostControl.writeBudget = c.budget;
    hostControl.failClose = c.failClose;
    hostControl.failSetAttributes = c.failAttributes;
    extract(c.name, c.kind);
    EXPECT_EQ(runState.errorFlag, 1) << c.name;
    EXPECT_EQ(runState.decodingActive, 0) << c.name;
    EXPECT_FALSE(fileExists(dest(c.name))) << c.name;
    ASSERT_EQ(hostControl.boxes.size(), 1u) << c.name;
    EXPECT_EQ(hostControl.boxes[0], c.box) << c.name;
    // The count ends at 27 whichever step fails. With a full disk, writeOutput() escapes before
    // the decoder adds the chunk, so the size has to be made up afterwards; the corrupt member was
    // already counted in full and must not be added twice.
    EXPECT_EQ(runState.doneUnpacked, 10 + int32_t(content.size())) << c.name;
  }
}

TEST_F(MemberOutputTest, ExistingDirectoryIsNotOfferedAndFailsSilently) {
  // A directory cannot be replaced by a file, so there is no overwrite question. The failure shows
  // only in errorFlag.
  mkdir(dest("taken").c_str(), 0777);
  extract("taken");
  EXPECT_EQ(runState.errorFlag, 1);
  EXPECT_TRUE(hostControl.boxes.empty());
}

TEST_F(MemberOutputTest, UncreatableDirectoryShowsItsMessage) {
  // A plain file stands where the first folder of the path is needed, so the folders below it
  // cannot be made.
  writeFile(dest("blocker"), "a file where a directory should be");
  extract("blocker/inner/file.txt");
  EXPECT_EQ(runState.errorFlag, 1);
  ASSERT_EQ(hostControl.boxes.size(), 1u);
  EXPECT_EQ(hostControl.boxes[0], "Fehler: Das Verzeichnis kann nicht erzeugt werden.");
}

TEST_F(MemberOutputTest, ProbeCreatesNothingAndStopsAtTheNearestExistingLevel) {
  std::string probe = windowsPath(dest("new/deeper/still"));
  // The function works on a modifiable buffer; the comparison after the call makes sure that the
  // path comes back unchanged.
  std::vector<char> writable(probe.begin(), probe.end());
  writable.push_back(0);
  EXPECT_EQ(ensureDirectory(writable.data(), 0, 1), 1);
  EXPECT_EQ(std::string(writable.data()), probe);
  EXPECT_FALSE(fileExists(dest("new")));
  // None of the three levels below dest exists, so dest is the nearest one that does, and the
  // probe leaves it as the current directory.
  EXPECT_EQ(currentDirectory(), temp / "dest");
}

}  // namespace
