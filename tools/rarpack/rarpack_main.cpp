// rarpack: writes a RAR 1.5/2.0 archive (optionally behind a stub) from files and directories.
#include "rar_writer.h"
#include "platform/host/code_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Printed only by --help. The parser works from kOptions, not from this text, so an option added
// there or a default changed in Options has to be carried over here by hand.
const char kUsage[] =
    "usage: rarpack [options] ARCHIVE FILE|DIR...\n"
    "Writes a RAR archive (format 1.5 or 2.0) of the given files and directories; a directory is\n"
    "stored with everything below it, under its own name.\n"
    "  --version 15|20        unpack version of the members (default 20)\n"
    "  --method 0..5          0 stores, 1..5 compress (default 3; 0 if no compressor)\n"
    "  --solid                solid archive (flag 0x08)\n"
    "  --multimedia MODE      format 2.0: auto, off, or 1..4 channels (default auto)\n"
    "  --stub FILE            put FILE in front of the archive (a self-extractor)\n"
    "  --host-os N            host system of the members (default 2, Win32; names are then\n"
    "                         Windows-1252, else code page 850); 3 (Unix) and 5 (BeOS)\n"
    "                         store each file's mode as its attributes, others DOS attributes\n"
    "  --backslash            store paths with '\\' instead of '/'\n"
    "  --dir-rule RULE        directories by attr (0x10), flags (0xE0) or both (default)\n"
    "  --no-dirs              store no directory entries, only files\n"
    "  --end-block            append an end-of-archive block (type 0x7B)\n"
    "  --comment-block        put a block of type 0x75 with added data before the members\n"
    "  --main-extra N         N extra bytes in the main header\n"
    "  --extra-header N       N extra bytes behind every member name\n"
    "  --trailing N           N bytes of garbage after the archive\n"
    "Odd members, by stored name (with '/' as separator; repeatable):\n"
    "  --fresh NAME           format 2.0 solid archive: NAME starts fresh (no flag 0x10)\n"
    "  --encrypted NAME       set the encrypted flag 0x04\n"
    "  --split NAME           set the split flag 0x02\n"
    "  --bad-crc NAME         store a wrong data CRC\n"
    "  --bad-header-crc NAME  store a wrong header CRC\n"
    "  --attributes NAME=N    store N (0x.. hex, 0.. octal or decimal) as the attributes\n"
    "  --help                 this text\n";

// Filled by the handlers in kOptions, then read by memberFor, collect and main. The initial values
// are the defaults that apply when an option is absent.
struct Options {
  int version = 20;
  int method = 3;
  // Tells an explicit --method 3 from the default 3: main falls back to storing members only when
  // this is false.
  bool methodGiven = false;
  bool solid = false;
  int multimedia = kMultimediaAuto;
  std::string stub;
  int hostOs = kHostWin32Os;
  bool backslash = false;
  DirectoryRule dirRule = DirectoryRule::Both;
  bool noDirs = false;
  bool endBlock = false;
  bool commentBlock = false;
  int mainExtra = 0;
  int extraHeader = 0;
  int trailing = 0;
  // Keyed by the member's name as collect builds it: UTF-8 with '/' separators, before encodeName
  // and --backslash change it. A name that matches no member has no effect.
  std::set<std::string> fresh, encrypted, split, badCrc, badHeaderCrc;
  std::map<std::string, uint32_t> attributes;
  std::string archive;
  std::vector<std::string> inputs;
};

// Being noreturn, it lets callers carry on without a return of their own after a failed check.
[[noreturn]] void fail(const std::string& text) {
  std::cerr << "rarpack: " << text << "\n";
  std::exit(1);
}

// Parses base 10 and requires the text to end where the number does, so "12x" and "0x10" are
// rejected. Values beyond long come back from strtol as its limits, which the range check then
// refuses, and the int bounds make the final cast lossless.
int number(const char* text, int low, int high, const char* what) {
  char* end;
  long value = std::strtol(text, &end, 10);
  if (*end != 0 || value < low || value > high) fail(std::string("bad value for ") + what + ": " + text);
  return int(value);
}

// name is the option as given; value is null for options without one.
using OptionHandler = void (*)(Options& o, const char* name, const char* value);

// takesValue decides whether parseOptions consumes the next argument; when it is false, handle
// gets a null value and must not read it.
struct OptionEntry {
  const char* name;
  bool takesValue;
  OptionHandler handle;
};

// The two named modes map to -1 and 0, outside the 1..4 accepted as channel counts, so one int
// holds all three cases.
void setMultimedia(Options& o, const char*, const char* v) {
  std::string m = v;
  if (m == "auto")
    o.multimedia = kMultimediaAuto;
  else if (m == "off")
    o.multimedia = kMultimediaOff;
  else
    o.multimedia = number(m.c_str(), 1, 4, "--multimedia");
}

void setDirRule(Options& o, const char*, const char* v) {
  std::string r = v;
  if (r == "attr")
    o.dirRule = DirectoryRule::Attribute;
  else if (r == "flags")
    o.dirRule = DirectoryRule::Flags;
  else if (r == "both")
    o.dirRule = DirectoryRule::Both;
  else
    fail("--dir-rule must be attr, flags or both");
}

// Splits at the last '=', so the name itself may contain one: "a=b=0x20" sets 32 for the member
// "a=b". Base 0 makes strtoul accept hex, octal and decimal.
void setAttributes(Options& o, const char*, const char* value) {
  std::string v = value;
  size_t cut = v.rfind('=');
  char* end = nullptr;
  unsigned long n = cut == std::string::npos ? 0 : std::strtoul(v.c_str() + cut + 1, &end, 0);
  // Refuses a missing '=', an empty name, trailing characters and an empty number; in the last
  // case strtoul leaves end at its starting point. The limit keeps the cast to 32 bits lossless
  // where unsigned long is wider.
  if (cut == std::string::npos || cut == 0 || !end || *end != 0 || end == v.c_str() + cut + 1 ||
      n > 0xFFFFFFFFul) {
    fail("--attributes takes NAME=NUMBER: " + v);
  }
  o.attributes[v.substr(0, cut)] = uint32_t(n);
}

// The lambdas capture nothing, which is what lets them convert to the plain OptionHandler pointer.
// Handlers with a numeric value pass the option name on to number() for its error text.
const OptionEntry kOptions[] = {
    {"--help", false,
     [](Options&, const char*, const char*) {
       std::cout << kUsage;
       // Exits in the middle of parsing, so --help works without ARCHIVE or inputs.
       std::exit(0);
     }},
    {"--version", true,
     [](Options& o, const char* n, const char* v) {
       o.version = number(v, 15, 20, n);
       // The range check above still lets 16..19 through.
       if (o.version != 15 && o.version != 20) fail("--version must be 15 or 20");
     }},
    {"--method", true,
     [](Options& o, const char* n, const char* v) {
       o.method = number(v, 0, 5, n);
       o.methodGiven = true;
     }},
    {"--solid", false, [](Options& o, const char*, const char*) { o.solid = true; }},
    {"--multimedia", true, setMultimedia},
    {"--stub", true, [](Options& o, const char*, const char* v) { o.stub = v; }},
    {"--host-os", true, [](Options& o, const char* n, const char* v) { o.hostOs = number(v, 0, 255, n); }},
    {"--backslash", false, [](Options& o, const char*, const char*) { o.backslash = true; }},
    {"--dir-rule", true, setDirRule},
    {"--no-dirs", false, [](Options& o, const char*, const char*) { o.noDirs = true; }},
    {"--end-block", false, [](Options& o, const char*, const char*) { o.endBlock = true; }},
    {"--comment-block", false, [](Options& o, const char*, const char*) { o.commentBlock = true; }},
    {"--main-extra", true,
     [](Options& o, const char* n, const char* v) { o.mainExtra = number(v, 0, 60000, n); }},
    {"--extra-header", true,
     [](Options& o, const char* n, const char* v) { o.extraHeader = number(v, 0, 60000, n); }},
    {"--trailing", true,
     [](Options& o, const char* n, const char* v) { o.trailing = number(v, 0, 1 << 20, n); }},
    {"--fresh", true, [](Options& o, const char*, const char* v) { o.fresh.insert(v); }},
    {"--encrypted", true, [](Options& o, const char*, const char* v) { o.encrypted.insert(v); }},
    {"--split", true, [](Options& o, const char*, const char* v) { o.split.insert(v); }},
    {"--bad-crc", true, [](Options& o, const char*, const char* v) { o.badCrc.insert(v); }},
    {"--bad-header-crc", true, [](Options& o, const char*, const char* v) { o.badHeaderCrc.insert(v); }},
    {"--attributes", true, setAttributes},
};

// Compares the whole argument, so "--method=3" is not found; a value has to be an argument of its
// own.
const OptionEntry* findOption(const std::string& name) {
  for (const OptionEntry& e : kOptions)
    if (name == e.name) return &e;
  return nullptr;
}

// Options and paths may be mixed in any order; the first path is the archive and the later ones
// are inputs.
Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (const OptionEntry* e = findOption(a)) {
      if (e->takesValue && i + 1 >= argc) fail("missing value for " + a);
      // The value is taken as it stands, even if it begins with "--": "--stub --solid" names a
      // stub file called "--solid".
      e->handle(o, e->name, e->takesValue ? argv[++i] : nullptr);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // Only a double dash marks an option; an argument such as "-x" goes on to the branches below
      // as a path.
      fail("unknown option " + a + " (see --help)");
    } else if (o.archive.empty()) {
      o.archive = a;
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.archive.empty() || o.inputs.empty()) fail("need ARCHIVE and at least one FILE or DIR (see --help)");
  return o;
}

// Windows-1252 or code page 850 bytes of a UTF-8 name; characters without a byte become '_'.
std::string encodeName(const std::string& utf8, bool oem) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t u = c;
    size_t n = 1;
    // The lead byte gives the sequence length and the top bits of the character. For C3 A9, u
    // starts as 3 and n is 2; the loop below then makes (3 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      u = c & 0x07;
      n = 4;
    }
    // The bound on i + k keeps a sequence cut off by the end of the name from reading past it.
    for (size_t k = 1; k < n && i + k < utf8.size(); k++) u = (u << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if (u < 0x80) {
      out += char(u);
      continue;
    }
    int byte = -1;
    if (oem) {
      // Index k of the table stands for byte 0x80 + k, so finding the character there gives its
      // code page byte.
      for (int k = 0; k < 128; k++)
        if (k850High[k] == u) byte = 0x80 + k;
    } else if (u >= 0xA0 && u <= 0xFF) {
      // Windows-1252 agrees with Unicode from 0xA0 to 0xFF, so only bytes 0x80..0x9F need the
      // table search below.
      byte = int(u);
    } else {
      for (int k = 0; k < 32; k++)
        if (k1252High[k] == u && u != 0) byte = 0x80 + k;
    }
    // One '_' replaces a whole character, however many UTF-8 bytes it had.
    out += byte >= 0 ? char(byte) : '_';
  }
  return out;
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A member for the file or directory at path, stored as name ('/'-separated).
RarMember memberFor(const Options& o, const fs::path& path, const std::string& name, bool directory) {
  // stat follows symbolic links, so mode and time are those of the link's target.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) fail("cannot stat " + path.string());
  RarMember m;
  std::string stored = encodeName(name, o.hostOs != kHostWin32Os);
  // Only the stored name changes; the lookups below use name, so options such as --fresh are
  // written with '/' even together with --backslash.
  if (o.backslash) std::replace(stored.begin(), stored.end(), '/', '\\');
  m.name = stored;
  m.directory = directory;
  m.directoryRule = o.dirRule;
  m.hostOs = uint8_t(o.hostOs);
  m.unpackVersion = uint8_t(o.version);
  // Directories get method '0' whatever --method says; for files, 3 becomes the character '3'.
  m.method = char('0' + (directory ? 0 : o.method));
  m.multimedia = o.multimedia;
  if (o.hostOs == kHostUnix || o.hostOs == kHostBeOs) {
    m.attributes = uint32_t(st.st_mode);  // type and permission bits, as those systems store them
  } else {
    m.attributes = directory ? 0x10 : 0x20;
    // Bit 0x01 is the DOS read-only attribute, set when the owner may not write: a file of mode
    // 0444 gets 0x21.
    if (!(st.st_mode & S_IWUSR)) m.attributes |= 0x01;
  }
  // Comes after both branches so that a given value replaces the computed one. For a directory,
  // appendMember may still add 0x10.
  if (o.attributes.count(name)) m.attributes = o.attributes.at(name);
  dosDateTime(st.st_mtime, &m.dosDate, &m.dosTime);
  if (!directory) m.data = readAll(path.string());
  m.continueSolid = !o.fresh.count(name);
  // Sets the flag only; the data is still packed as usual. Any extra flag also makes runMember
  // turn the member down, so it is compressed on its own and not within a run.
  if (o.encrypted.count(name)) m.extraFlags |= 0x04;
  if (o.split.count(name)) m.extraFlags |= 0x02;
  // XOR with a nonzero constant guarantees a value that differs from the real CRC.
  if (o.badCrc.count(name)) m.fileCrc = rarCrc32(m.data.data(), m.data.size()) ^ 0x5A5A5A5Au;
  if (o.badHeaderCrc.count(name)) m.headerCrcXor = 0x1111;
  m.extraHeaderBytes.assign(size_t(o.extraHeader), 0xEE);
  return m;
}

// Pushes a directory's entry before its contents and extends name with '/' at each level, giving
// the names that the per-member options are matched against.
void collect(const Options& o, const fs::path& path, const std::string& name, std::vector<RarMember>& out) {
  if (fs::is_directory(path)) {
    // --no-dirs drops only the entry; the children are still collected.
    if (!o.noDirs) out.push_back(memberFor(o, path, name, true));
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(path)) children.push_back(entry.path());
    // directory_iterator promises no order; sorting makes the member order, and with it any solid
    // stream, repeatable.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) collect(o, child, name + "/" + child.filename().string(), out);
    return;
  }
  out.push_back(memberFor(o, path, name, false));
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  std::vector<RarMember> members;
  for (const auto& input : o.inputs) {
    fs::path path(input);
    // The input's own last component names it in the archive ("src/" and "a/.." included).
    std::string name = fs::weakly_canonical(fs::absolute(path)).filename().string();
    collect(o, path, name, members);
  }

  RarWriter writer;
  RarArchiveOptions archiveOptions;
  archiveOptions.solid = o.solid;
  archiveOptions.mainHeaderExtra = uint16_t(o.mainExtra);
  beginRarArchive(writer, archiveOptions);
  if (o.commentBlock) {
    RarBlock comment;
    comment.blockType = 0x75;
    comment.headerBytes = {0x01, 0x02, 0x03};
    // With three header bytes and added data, addRarBlock computes a header size of 7 + 4 + 3 = 14
    // and an added size of 21.
    comment.addedData.assign(21, 0x43);
    addRarBlock(writer, comment);
  }
  std::string error;
  // addRarMembers may have appended some members before it fails. This copy also holds the solid
  // state, such as decodedLast, so the retry starts just behind the main header and comment block.
  RarWriter start = writer;
  if (!addRarMembers(writer, members, 0, nullptr, error)) {
    // Without a compressor a member is stored, unless a method was asked for explicitly.
    if (o.methodGiven) fail(error);
    writer = start;
    for (auto& m : members) {
      if (addRarMember(writer, m, error)) continue;
      // A failed addRarMember leaves the archive unchanged, so the same member can be tried again
      // as stored. In a solid format 1.5 archive, once a member with data is stored, later
      // compressed ones are refused and end up stored too.
      m.method = '0';
      if (!addRarMember(writer, m, error)) fail(m.name + ": " + error);
    }
  }
  if (o.endBlock) addRarEndBlock(writer);
  // The bytes run 0x9D, 0x9C, 0x9F and so on, repeating every 256, so the trailing data is the
  // same on each run.
  for (int i = 0; i < o.trailing; i++) writer.bytes.push_back(uint8_t(0x9D ^ i));

  std::vector<uint8_t> output;
  if (!o.stub.empty()) output = readAll(o.stub);
  output.insert(output.end(), writer.bytes.begin(), writer.bytes.end());
  // Opened only once the inputs and the stub have been read, so an earlier failure leaves an
  // existing file at this path as it was.
  std::ofstream out(o.archive, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
  if (!out) fail("cannot write " + o.archive);
  return 0;
}
