// lhapack: writes an LHA archive of files and directories, optionally behind a stub.
//
// Member options apply to every FILE|DIR that follows them; --name and --raw-name only to the
// next one. Options before ARCHIVE thus apply to all members.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lha_writer.h"

namespace {

const char kUsage[] =
    "usage: lhapack [options] ARCHIVE [member options] FILE|DIR ...\n"
    "Writes an LHA archive; a directory adds its entry and its contents.\n"
    "\n"
    "archive options:\n"
    "  --stub FILE            put FILE, padded with zeros to a multiple of 512, in front\n"
    "  --threads N            members packed at once (default: one per processor)\n"
    "member options (for the FILE|DIR arguments that follow):\n"
    "  --method M             lh0, lz4, lh1, lh4, lh5 (default), lh6, lzs, lz5\n"
    "  --level L              header level 0, 1 or 2 (default 2)\n"
    "  --effort N             match search, 0 fastest to 9 best (default 6)\n"
    "  --block-size N         lh4/lh5/lh6: symbols per block, 1..65535 (default 16384)\n"
    "  --zero-block-size      lh4/lh5/lh6: one block whose size field is 0\n"
    "  --one-symbol FORM      lh4/lh5/lh6: a code of one symbol as 'count0' (default) or 'length1'\n"
    "  --window N             lh6: largest match distance, up to 65536 (default 32768)\n"
    "  --store-incompressible store as lh0 what does not get smaller\n"
    "  --use-preset           let matches reach into the window's preset before the member\n"
    "  --dos-time HEX         MS-DOS date<<16|time to store (level 2: as local time)\n"
    "  --unix-time N          level-2 time stamp in seconds since 1970\n"
    "  --attr HEX             attribute byte to store\n"
    "  --os-id C              levels 1, 2: the OS id character (default M)\n"
    "  --separator S          directory separator: backslash, slash or ff\n"
    "                         (default: backslash at level 0, ff at levels 1 and 2)\n"
    "  --name-ext             level 1: the name in an extended header\n"
    "  --no-data-crc          level 0: header without data CRC\n"
    "  --bad-data-crc         store a wrong data CRC\n"
    "  --bad-header-crc       levels 1, 2: store a wrong header CRC\n"
    "  --bad-byte-sum         levels 0, 1: store a wrong byte-sum\n"
    "  --defaults             reset the member options\n"
    "for the next FILE|DIR only:\n"
    "  --name NAME            store under NAME (UTF-8, '/' between directories)\n"
    "  --raw-name HEX         store under these bytes as they are (code page 850)\n"
    "  --help                 this text\n";

struct Overrides {
  bool dosTime = false;
  uint32_t dosTimeValue = 0;
  bool unixTime = false;
  uint32_t unixTimeValue = 0;
  bool attribute = false;
  uint8_t attributeValue = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "lhapack: %s\n", message.c_str());
  std::exit(1);
}

long parseNumber(const std::string& text, int base, long low, long high, const std::string& option) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, base);
  if (text.empty() || *end != 0 || v < low || v > high) fail("bad value for " + option + ": " + text);
  return v;
}

bool parseHexBytes(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (*end != 0) return false;
    bytes->push_back(static_cast<char>(v));
  }
  return true;
}

// The path as stored: separators '/', without leading '/' or '.' parts; '..' is refused.
std::string storedPathOf(const std::string& path) {
  std::string result, part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') {
      part += path[i];
      continue;
    }
    if (part == "..") fail("refusing '..' in " + path + " (use --name)");
    if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
    part.clear();
  }
  return result;
}

void applyOverrides(LhaArchive& archive, size_t from, const Overrides& o) {
  for (size_t i = from; i < archive.members.size(); ++i) {
    LhaMember& m = archive.members[i];
    if (o.dosTime) {
      m.dosTime = o.dosTimeValue;
      m.unixTime = static_cast<uint32_t>(unixTimeFromDos(o.dosTimeValue));
    }
    if (o.unixTime) m.unixTime = o.unixTimeValue;
    if (o.attribute) m.attribute = o.attributeValue;
  }
}

}  // namespace

int main(int argc, char** argv) {
  LhaArchive archive;
  LhaMemberOptions options;
  Overrides overrides;
  std::string archivePath, stubPath, nextName;
  bool nextNameRaw = false, haveNextName = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) fail("no archive given; --help lists the options");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) fail("missing value after " + a);
      return args[++i];
    };
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--stub") {
      stubPath = value();
    } else if (a == "--threads") {
      archive.threads = static_cast<int>(parseNumber(value(), 10, 1, 1024, a));
    } else if (a == "--method") {
      if (!parseLhaMethod(value(), &options.method)) fail("unknown method " + args[i]);
    } else if (a == "--level") {
      options.level = static_cast<int>(parseNumber(value(), 10, 0, 2, a));
    } else if (a == "--effort") {
      options.effort = static_cast<int>(parseNumber(value(), 10, 0, 9, a));
    } else if (a == "--block-size") {
      options.blockSymbols = static_cast<int>(parseNumber(value(), 10, 1, 65535, a));
    } else if (a == "--zero-block-size") {
      options.zeroBlockSize = true;
    } else if (a == "--one-symbol") {
      std::string form = value();
      if (form != "count0" && form != "length1") fail("--one-symbol takes count0 or length1");
      options.oneSymbolForm = form == "count0" ? OneSymbolForm::CountZero : OneSymbolForm::LengthOne;
    } else if (a == "--window") {
      options.window = static_cast<int>(parseNumber(value(), 10, 1, 65536, a));
    } else if (a == "--store-incompressible") {
      options.storeIfLarger = true;
    } else if (a == "--use-preset") {
      options.usePreset = true;
    } else if (a == "--dos-time") {
      overrides.dosTime = true;
      overrides.dosTimeValue = static_cast<uint32_t>(parseNumber(value(), 16, 0, 0xFFFFFFFFL, a));
    } else if (a == "--unix-time") {
      overrides.unixTime = true;
      overrides.unixTimeValue = static_cast<uint32_t>(parseNumber(value(), 10, 0, 0xFFFFFFFFL, a));
    } else if (a == "--attr") {
      overrides.attribute = true;
      overrides.attributeValue = static_cast<uint8_t>(parseNumber(value(), 16, 0, 255, a));
    } else if (a == "--os-id") {
      std::string id = value();
      if (id.size() != 1) fail("--os-id takes one character");
      options.osId = static_cast<uint8_t>(id[0]);
    } else if (a == "--separator") {
      std::string s = value();
      if (s == "backslash")
        options.separator = '\\';
      else if (s == "slash")
        options.separator = '/';
      else if (s == "ff")
        options.separator = 0xFF;
      else
        fail("--separator takes backslash, slash or ff");
    } else if (a == "--name-ext") {
      options.nameInExtension = true;
    } else if (a == "--no-data-crc") {
      options.dataCrc = false;
    } else if (a == "--bad-data-crc") {
      options.damageDataCrc = true;
    } else if (a == "--bad-header-crc") {
      options.damageHeaderCrc = true;
    } else if (a == "--bad-byte-sum") {
      options.damageByteSum = true;
    } else if (a == "--defaults") {
      options = LhaMemberOptions();
      overrides = Overrides();
    } else if (a == "--name" || a == "--raw-name") {
      nextName = value();
      nextNameRaw = a == "--raw-name";
      if (nextNameRaw && !parseHexBytes(args[i], &nextName)) fail("--raw-name takes hexadecimal bytes");
      haveNextName = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      fail("unknown option " + a + "; --help lists the options");
    } else if (archivePath.empty()) {
      archivePath = a;
    } else {
      size_t first = archive.members.size();
      std::string error;
      std::string stored = haveNextName ? nextName : storedPathOf(a);
      bool ok;
      if (haveNextName && nextNameRaw) {
        LhaArchive one;
        ok = addLhaPath(one, a, "", options, &error);
        if (ok && one.members.size() == 1) {
          one.members[0].storedPath = stored;
          archive.members.push_back(one.members[0]);
        } else if (ok) {
          fail("--raw-name names a single file: " + a);
        }
      } else {
        ok = addLhaPath(archive, a, stored, options, &error);
      }
      if (!ok) fail(error);
      applyOverrides(archive, first, overrides);
      haveNextName = false;
    }
  }
  if (archivePath.empty()) fail("no archive given");
  std::string error;
  if (!writeLhaArchiveFile(archive, archivePath, stubPath, &error)) fail(error);
  return 0;
}
