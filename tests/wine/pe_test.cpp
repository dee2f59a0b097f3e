// The finished stubs as files: PE header fields, the import list, the resources and the
// self-check, read straight from build/win32/lhasfx.exe and rarsfx.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/self_check.h"
#include "support/test_support.h"

namespace {

// What the tests expect of one stub. The rar flag selects the wording of the version resource and
// the variant of the self-check.
struct Stub {
  const char* file;
  const char* caption;
  size_t sizeLimit;
  bool rar;
};

const Stub kStubs[] = {
    {"lhasfx.exe", "Wendrel - Selbstentpackendes LHA-Archiv", 24 * 1024, false},
    {"rarsfx.exe", "Wendrel - Selbstentpackendes RAR-Archiv", 24 * 1024, true},
};

// Every function a stub may import: Windows 95 has all of them.
const std::map<std::string, std::set<std::string>> kAllowedImports = {
    {"KERNEL32.DLL",
     {"CloseHandle",
      "CreateDirectoryA",
      "CreateFileA",
      "DeleteFileA",
      "DosDateTimeToFileTime",
      "ExitProcess",
      "FileTimeToDosDateTime",
      "FileTimeToLocalFileTime",
      "GetCurrentDirectoryA",
      "GetDiskFreeSpaceA",
      "GetFileAttributesA",
      "GetFileSize",
      "GetFullPathNameA",
      "GetModuleFileNameA",
      "GetModuleHandleA",
      "GetTickCount",
      "GetVersion",
      "GlobalAlloc",
      "GlobalFree",
      "LocalFileTimeToFileTime",
      "ReadFile",
      "SetCurrentDirectoryA",
      "SetFileAttributesA",
      "SetFilePointer",
      "SetFileTime",
      "SystemTimeToFileTime",
      "WriteFile",
      "lstrcmpiA",
      "lstrcpynA"}},
    {"USER32.DLL",
     {"CreateDialogParamA", "DestroyWindow", "DispatchMessageA", "GetMessageA", "GetSystemMetrics",
      "GetWindowRect", "IsDialogMessageA", "MessageBoxA", "MoveWindow", "OemToCharBuffA", "PeekMessageA",
      "PostQuitMessage", "SendDlgItemMessageA", "ShowWindow", "TranslateMessage"}},
    {"SHELL32.DLL", {"SHBrowseForFolderA", "SHGetMalloc", "SHGetPathFromIDListA", "ShellExecuteA"}},
    {"COMCTL32.DLL", {"InitCommonControls"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Stub.
// Without it, parameters would be printed as raw bytes.
void PrintTo(const Stub& stub, std::ostream* out) { *out << stub.file; }

// Import tables may spell DLL names in any case, while the keys of kAllowedImports are upper case.
// The lambda takes unsigned char because toupper is undefined for negative values.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// A PE image read from its file, addressed by relative virtual addresses.
class PeImage {
 public:
  // Finds the headers from the offset stored at 0x3C. The optional header follows the 4-byte
  // signature and the 20-byte file header, hence 24, and the section table follows the optional
  // header, whose size stands at pe + 20. A truncated file throws from at().
  explicit PeImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    pe_ = u32(0x3C);
    optional_ = pe_ + 24;
    uint16_t sectionCount = u16(pe_ + 6);
    size_t table = optional_ + u16(pe_ + 20);
    for (uint16_t i = 0; i < sectionCount; i++) {
      size_t s = table + 40 * i;
      // The values are in the order of Section's fields, not in the order of the 40-byte section
      // header.
      sections_.push_back({u32(s + 12), std::max(u32(s + 8), u32(s + 16)), u32(s + 20), u32(s + 16)});
    }
  }
  // Little-endian: the bytes 4D 5A read as 0x5A4D. An offset past the end throws
  // std::out_of_range, which fails the test instead of reading foreign memory.
  uint16_t u16(size_t offset) const { return uint16_t(bytes_.at(offset) | bytes_.at(offset + 1) << 8); }
  uint32_t u32(size_t offset) const { return u16(offset) | uint32_t(u16(offset + 2)) << 16; }
  size_t pe() const { return pe_; }
  size_t optional() const { return optional_; }
  // File offset of a relative virtual address inside a section's file bytes.
  size_t fileOffset(uint32_t rva) const {
    // With a section at address 0x1000 whose bytes begin at 0x400 in the file, 0x1234 becomes
    // 0x634. The bound is rawSize, because memory beyond it is zero-filled at load time and has no
    // bytes in the file.
    for (const Section& s : sections_) {
      if (rva >= s.address && rva < s.address + s.rawSize) return s.rawOffset + (rva - s.address);
    }
    throw std::out_of_range("address outside the file's sections");
  }
  uint16_t r16(uint32_t rva) const { return u16(fileOffset(rva)); }
  uint32_t r32(uint32_t rva) const { return u32(fileOffset(rva)); }
  std::string text(uint32_t rva) const {
    std::string s;
    for (size_t at = fileOffset(rva); bytes_.at(at) != 0; at++) s += char(bytes_[at]);
    return s;
  }
  // Returns only the address of a data directory; its size is the word after it. The table begins
  // at 96 in a PE32 optional header, so index 1 (imports) is read at 104 and index 2 (resources)
  // at 112.
  uint32_t directory(int index) const { return u32(optional_ + 96 + 8 * index); }

 private:
  struct Section {
    uint32_t address, virtualSize, rawOffset, rawSize;
  };
  std::vector<uint8_t> bytes_;
  size_t pe_ = 0, optional_ = 0;
  std::vector<Section> sections_;
};

// DLL name -> imported function names; an import by ordinal appears as "#ordinal".
std::map<std::string, std::vector<std::string>> importsOf(const PeImage& image) {
  std::map<std::string, std::vector<std::string>> result;
  // Walks the 20-byte import descriptors up to the one whose name address is zero.
  for (uint32_t entry = image.directory(1);; entry += 20) {
    uint32_t lookup = image.r32(entry);
    uint32_t name = image.r32(entry + 12);
    uint32_t addresses = image.r32(entry + 16);
    if (name == 0) break;
    std::vector<std::string>& functions = result[upper(image.text(name))];
    // Some linkers leave the lookup table out; the address table then holds the same entries in
    // the file.
    for (uint32_t thunk = lookup ? lookup : addresses;; thunk += 4) {
      uint32_t value = image.r32(thunk);
      if (value == 0) break;
      // The top bit marks an import by ordinal: 0x80000011 becomes "#17", which no list in
      // kAllowedImports contains, so it fails the import test. Otherwise the value is the address
      // of a 2-byte hint followed by the name.
      functions.push_back(value & 0x80000000u ? "#" + std::to_string(value & 0xFFFF) : image.text(value + 2));
    }
  }
  return result;
}

// The resource directory's entries: id -> (offset of the subdirectory or data entry).
std::map<uint32_t, uint32_t> resourceEntries(const PeImage& image, uint32_t directory) {
  std::map<uint32_t, uint32_t> entries;
  uint16_t named = image.r16(directory + 12);
  uint16_t ids = image.r16(directory + 14);
  for (uint32_t i = 0; i < uint32_t(named + ids); i++) {
    uint32_t entry = directory + 16 + 8 * i;
    // Offsets count from the resource root, and their top bit only marks a subdirectory, so it is
    // masked off. Named entries have the top bit set in their key and so cannot collide with a
    // small numeric id.
    entries[image.r32(entry)] = image.r32(entry + 4) & 0x7FFFFFFFu;
  }
  return entries;
}

// The data (address, size) of resource type/id in language, or size 0 if it is missing.
std::pair<uint32_t, uint32_t> findResource(const PeImage& image, uint32_t type, uint32_t id,
                                           uint32_t language) {
  // The tree has three levels: type, id, language. Each offset in it is added to root, but the
  // address inside the final data entry is already relative to the image and is returned
  // unchanged.
  uint32_t root = image.directory(2);
  auto types = resourceEntries(image, root);
  if (!types.count(type)) return {0, 0};
  auto names = resourceEntries(image, root + types[type]);
  if (!names.count(id)) return {0, 0};
  auto languages = resourceEntries(image, root + names[id]);
  if (!languages.count(language)) return {0, 0};
  uint32_t data = root + languages[language];
  return {image.r32(data), image.r32(data + 4)};
}

// Moves *rva past the terminating zero, so that callers can go on with the field behind the text:
// "1.0" advances it by 8 bytes. Characters outside ASCII become '?'.
std::string utf16Text(const PeImage& image, uint32_t* rva) {
  std::string s;
  for (uint16_t c; (c = image.r16(*rva)) != 0; *rva += 2) s += c < 0x80 ? char(c) : '?';
  *rva += 2;
  return s;
}

class StubFile : public ::testing::TestWithParam<Stub> {
 protected:
  void SetUp() override {
    path_ = winStub(GetParam().file);
    ASSERT_TRUE(fileExists(path_)) << path_ << " is missing: build the Windows stubs first";
    bytes_ = readFile(path_);
    // PeImage gets its own copy; bytes_ stays available for the size and tag checks.
    image_.reset(new PeImage(bytes_));
  }
  std::string path_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<PeImage> image_;
};

TEST_P(StubFile, IsA32BitGuiProgramForWindows40) {
  const PeImage& pe = *image_;
  // The two signatures are fatal checks, since the offsets below mean nothing in another kind of
  // file.
  ASSERT_EQ(pe.u16(0), 0x5A4D);                 // "MZ"
  ASSERT_EQ(pe.u32(pe.pe()), 0x00004550u);      // "PE\0\0"
  EXPECT_EQ(pe.u16(pe.pe() + 4), 0x014C);       // i386
  EXPECT_TRUE(pe.u16(pe.pe() + 22) & 0x0002);   // executable image
  EXPECT_FALSE(pe.u16(pe.pe() + 22) & 0x2000);  // not a DLL
  EXPECT_EQ(pe.u16(pe.optional()), 0x010B);     // PE32
  EXPECT_EQ(pe.u16(pe.optional() + 40), 4);     // major operating system version
  EXPECT_EQ(pe.u16(pe.optional() + 42), 0);
  EXPECT_EQ(pe.u16(pe.optional() + 48), 4);  // major subsystem version
  EXPECT_EQ(pe.u16(pe.optional() + 50), 0);
  EXPECT_EQ(pe.u16(pe.optional() + 68), 2);     // Windows GUI
  EXPECT_EQ(pe.u32(pe.optional() + 36), 512u);  // file alignment
}

TEST_P(StubFile, ImportsOnlyWindows95FunctionsOfTheFourSystemDlls) {
  auto imports = importsOf(*image_);
  for (const auto& dll : imports) {
    // Fatal, because at() below would throw for a DLL that is not in the table.
    ASSERT_TRUE(kAllowedImports.count(dll.first)) << "imports from " << dll.first;
    for (const std::string& function : dll.second) {
      EXPECT_TRUE(kAllowedImports.at(dll.first).count(function)) << dll.first << "!" << function;
    }
  }
  // Has to come before the lookup by [], which would insert an empty entry for a missing DLL.
  ASSERT_TRUE(imports.count("COMCTL32.DLL"));
  EXPECT_EQ(imports["COMCTL32.DLL"], std::vector<std::string>{"InitCommonControls"});
  EXPECT_TRUE(imports.count("KERNEL32.DLL") && imports.count("USER32.DLL") && imports.count("SHELL32.DLL"));
}

TEST_P(StubFile, IsSmallAndEndsOnA512ByteBoundary) {
  EXPECT_LE(bytes_.size(), GetParam().sizeLimit);
  EXPECT_EQ(bytes_.size() % 512, 0u);
  std::cout << GetParam().file << ": " << bytes_.size() << " bytes" << std::endl;
}

// Dialogs 102 and 103 and icon 101 in German (1031), with the deliverable's caption.
TEST_P(StubFile, CarriesTheGermanDialogsAndTheIcon) {
  const PeImage& pe = *image_;
  const int kDialog = 5, kIcon = 3, kIconGroup = 14, kGerman = 1031;
  struct Expected {
    uint32_t id;
    uint16_t controls;
  };
  for (Expected dialog : {Expected{102, 6}, Expected{103, 5}}) {
    auto [address, size] = findResource(pe, kDialog, dialog.id, kGerman);
    // 18 bytes is the fixed part of a dialog template: style, extended style, control count,
    // position and size. Menu, class, caption and font follow with variable length, so they are
    // read in sequence through at.
    ASSERT_GT(size, 18u) << "dialog " << dialog.id;
    // Popup, visible, caption, modal frame, set font; no system menu, so no close box.
    const uint32_t kStyle = 0x80000000u | 0x10000000u | 0x00C00000u | 0x80u | 0x40u;
    uint32_t style = pe.r32(address);
    EXPECT_EQ(style & kStyle, kStyle) << "dialog " << dialog.id;
    // Tested apart from kStyle, because the comparison above looks only at the bits that must be
    // set.
    EXPECT_EQ(style & 0x80000u, 0u) << "dialog " << dialog.id;
    EXPECT_EQ(pe.r16(address + 8), dialog.controls);
    EXPECT_EQ(pe.r16(address + 14), 260);  // width in dialog units
    EXPECT_EQ(pe.r16(address + 16), 95);
    uint32_t at = address + 18;
    EXPECT_EQ(pe.r16(at), 0);  // no menu
    at += 2;
    EXPECT_EQ(pe.r16(at), 0);  // the standard dialog class
    at += 2;
    EXPECT_EQ(utf16Text(pe, &at), GetParam().caption) << "dialog " << dialog.id;
    EXPECT_EQ(pe.r16(at), 8);  // font size
    at += 2;
    EXPECT_EQ(utf16Text(pe, &at), "MS Sans Serif");
  }
  EXPECT_GT(findResource(pe, kIconGroup, 101, kGerman).second, 0u);
  auto icon = findResource(pe, kIcon, 1, kGerman);
  // An icon image begins with a 40-byte bitmap header, which the three reads below rely on.
  ASSERT_GT(icon.second, 40u);
  EXPECT_EQ(pe.r32(icon.first + 4), 32u);  // width
  EXPECT_EQ(pe.r32(icon.first + 8), 64u);  // height of colour and mask images
  EXPECT_EQ(pe.r16(icon.first + 14), 4);   // 16 colours
}

// The text values of a version resource's string tables, by table ("040704E4") and key.
void collectVersionStrings(const PeImage& pe, uint32_t node, const std::string& table,
                           std::map<std::string, std::string>& values) {
  // Each node holds its length, value length and type, then the key, the value and the child
  // nodes, with key and value padded to 4 bytes. The function records a text value and then calls
  // itself for the children.
  uint16_t length = pe.r16(node);
  uint16_t valueLength = pe.r16(node + 2);
  uint16_t type = pe.r16(node + 4);
  uint32_t at = node + 6;
  std::string key = utf16Text(pe, &at);
  at = (at + 3) & ~3u;
  if (type == 1 && valueLength > 0) {
    uint32_t text = at;
    values[table + "/" + key] = utf16Text(pe, &text);
  }
  // The value length counts characters for text and bytes for binary data. "1.0" with its zero
  // counts 4, which is 8 bytes to skip.
  at = (at + (type == 1 ? 2 * valueLength : valueLength) + 3) & ~3u;
  while (at < node + length) {
    // An 8-character key such as "040704E4" names a string table and becomes the prefix for the
    // nodes below it; other keys pass the current prefix on.
    collectVersionStrings(pe, at, key.size() == 8 ? key : table, values);
    // A child's stored length leaves out the padding behind it, so the next child begins at the
    // rounded-up address.
    at = (at + pe.r16(at) + 3) & ~3u;
  }
}

// The manifest (type 24, id 1): no elevation prompt, the systems from Vista on, common controls
// 6 and DPI awareness; the version resource in German with code page 1252.
TEST_P(StubFile, CarriesTheManifestAndTheGermanVersionResource) {
  const PeImage& pe = *image_;
  // The manifest is looked up under language 0, the neutral one, unlike the German resources.
  auto manifest = findResource(pe, 24, 1, 0);
  ASSERT_GT(manifest.second, 0u);
  std::string xml;
  for (uint32_t i = 0; i < manifest.second; i++)
    xml += char(pe.u16(pe.fileOffset(manifest.first + i)) & 0xFF);
  for (const char* part :
       {"<requestedExecutionLevel level=\"asInvoker\"/>", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", ">true</dpiAware>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  }
  auto version = findResource(pe, 16, 1, 1031);
  // 92 is the least a version resource with its fixed part needs: 6 bytes of lengths and type, 32
  // for the key with its zero, 2 of padding and 52 for the fixed part.
  ASSERT_GT(version.second, 92u);
  uint32_t at = version.first + 6;
  EXPECT_EQ(utf16Text(pe, &at), "VS_VERSION_INFO");
  EXPECT_EQ(pe.r32((at + 3) & ~3u), 0xFEEF04BDu);  // the fixed part's signature
  std::map<std::string, std::string> values;
  collectVersionStrings(pe, version.first, "", values);
  std::string archive = GetParam().rar ? "RAR" : "LHA";
  std::map<std::string, std::string> expected = {
      {"040704E4/CompanyName", "Wendrel"},
      {"040704E4/FileDescription", "Selbstentpackendes " + archive + "-Archiv"},
      {"040704E4/FileVersion", "1.0"},
      {"040704E4/LegalCopyright", "? Wendrel"},  // the copyright sign, outside ASCII
      {"040704E4/OriginalFilename", GetParam().file},
      {"040704E4/ProductName", "Wendrel-Selbstentpacker"},
      {"040704E4/ProductVersion", "1.0"},
  };
  // Comparing whole maps also catches strings that are present but not expected.
  EXPECT_EQ(values, expected);
}

// The check leaves out exactly the PE checksum and the certificate-table entry.
TEST_P(StubFile, PassesItsSelfCheck) {
  uint32_t sum = 0;
  // Combines the entire file as 32-bit words. A length that is no multiple of 4 would throw in
  // u32; the size test asks for a multiple of 512.
  for (size_t at = 0; at < bytes_.size(); at += 4) sum ^= image_->u32(at);
  // A second XOR cancels a word, which takes these three out of the sum again. 128 is directory
  // entry 4, from 96 + 8 * 4, and 132 its size. This works only if the fields lie on 4-byte
  // boundaries of the file.
  sum ^= image_->u32(image_->optional() + 64) ^ image_->u32(image_->optional() + 128) ^
         image_->u32(image_->optional() + 132);
  if (!GetParam().rar) {
    EXPECT_EQ(sum, 0u);
    return;
  }
  EXPECT_EQ(std::string(bytes_.begin() + kStubTagOffset, bytes_.begin() + kStubTagOffset + 4), "RSFX");
  // The RAR check also covers the 7-byte marker that begins the archive behind the stub. The bare
  // stub has no archive yet, so the marker's words are added here, in little-endian order with the
  // missing eighth byte as zero.
  uint32_t marker = 0x21726152u ^ 0x0000071Au;  // "Rar!" 1A 07 00 as words at the stub's end
  EXPECT_EQ(sum ^ kRarSelfCheckSeed ^ marker, 0u);
}

// GoogleTest allows only letters, digits and underscores in these names, so the file name with its
// dot would not do.
INSTANTIATE_TEST_SUITE_P(Stubs, StubFile, ::testing::ValuesIn(kStubs),
                         [](const ::testing::TestParamInfo<Stub>& info) {
                           return std::string(info.param.rar ? "rarsfx" : "lhasfx");
                         });

}  // namespace
