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

// The bool beside each value tells whether the option was given, because 0 is itself a legal time
// or attribute and so cannot stand for "leave the member's value alone".
struct Overrides {
  bool dosTime = false;
  uint32_t dosTimeValue = 0;
  bool unixTime = false;
  uint32_t unixTimeValue = 0;
  bool attribute = false;
  uint8_t attributeValue = 0;
};

// Ends the process with status 1, so callers need no error path after it. Bad arguments found
// while main's loop runs stop the program before writeLhaArchiveFile is reached.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "lhapack: %s\n", message.c_str());
  std::exit(1);
}

// The bounds are inclusive, and the whole text has to be a number: strtol must stop at the
// terminating zero, so "12k" is refused. Empty text needs its own test, as strtol would return 0
// for it with end already at the terminator. With base 16 a leading 0x is accepted.
long parseNumber(const std::string& text, int base, long low, long high, const std::string& option) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, base);
  if (text.empty() || *end != 0 || v < low || v > high) fail("bad value for " + option + ": " + text);
  return v;
}

// Reads two digits per byte, so "8E41" gives the bytes 0x8E and 0x41. An odd digit count fails
// before bytes is touched; a bad digit fails with the bytes decoded so far left in it. hex and
// bytes must be different strings, since bytes is cleared before hex is read.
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
  // The index runs one past the last character so that the end acts as a separator and the final
  // part is flushed too. "./a//b/" splits into ".", "a", "", "b" and "", which gives "a/b"; "."
  // and "/" give an empty string.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') {
      part += path[i];
      continue;
    }
    // Only a whole part equal to ".." is refused; a name such as "a..b" passes.
    if (part == "..") fail("refusing '..' in " + path + " (use --name)");
    if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
    part.clear();
  }
  return result;
}

// from is the member count before the current input was added, so members of earlier inputs keep
// the times and attributes they already have.
void applyOverrides(LhaArchive& archive, size_t from, const Overrides& o) {
  for (size_t i = from; i < archive.members.size(); ++i) {
    LhaMember& m = archive.members[i];
    if (o.dosTime) {
      m.dosTime = o.dosTimeValue;
      // A DOS time sets both time fields so that they agree. As unixTime is assigned afterwards,
      // giving both options leaves dosTime from one and unixTime from the other, whatever their
      // order on the command line.
      m.unixTime = static_cast<uint32_t>(unixTimeFromDos(o.dosTimeValue));
    }
    if (o.unixTime) m.unixTime = o.unixTimeValue;
    if (o.attribute) m.attribute = o.attributeValue;
  }
}

// Everything the command line sets; the option handlers below write into it.
struct CommandLine {
  LhaArchive archive;
  LhaMemberOptions options;
  Overrides overrides;
  std::string archivePath, stubPath, nextName;
  // haveNextName, not an empty nextName, tells whether a name is waiting.
  bool nextNameRaw = false, haveNextName = false;
};

// name is the option as given, for messages; value is empty for options without one.
using OptionHandler = void (*)(CommandLine& c, const std::string& name, const std::string& value);

// takesValue decides in main whether the following argument is consumed, so it has to agree with
// what the handler expects.
struct OptionEntry {
  const char* name;
  bool takesValue;
  OptionHandler handle;
};

void setSeparator(CommandLine& c, const std::string&, const std::string& s) {
  if (s == "backslash")
    c.options.separator = '\\';
  else if (s == "slash")
    c.options.separator = '/';
  else if (s == "ff")
    c.options.separator = 0xFF;
  else
    fail("--separator takes backslash, slash or ff");
}

void setNextName(CommandLine& c, const std::string& name, const std::string& value) {
  c.nextName = value;
  // Both naming options share this handler and are told apart by the option text. If several
  // precede one FILE|DIR, the last one counts. For a raw name the hexadecimal text put into
  // nextName above is replaced by the decoded bytes, read from value.
  c.nextNameRaw = name == "--raw-name";
  if (c.nextNameRaw && !parseHexBytes(value, &c.nextName)) fail("--raw-name takes hexadecimal bytes");
  c.haveNextName = true;
}

// Handlers run in command-line order. What they put into options and overrides is read at each
// addInput, so position matters there; the stub and thread count are read once after the loop, so
// those may stand anywhere and the last one given wins.
const OptionEntry kOptions[] = {
    {"--help", false,
     [](CommandLine&, const std::string&, const std::string&) {
       std::fputs(kUsage, stdout);
       std::exit(0);
     }},
    {"--stub", true, [](CommandLine& c, const std::string&, const std::string& v) { c.stubPath = v; }},
    {"--threads", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.archive.threads = static_cast<int>(parseNumber(v, 10, 1, 1024, n));
     }},
    {"--method", true,
     [](CommandLine& c, const std::string&, const std::string& v) {
       if (!parseLhaMethod(v, &c.options.method)) fail("unknown method " + v);
     }},
    {"--level", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.options.level = static_cast<int>(parseNumber(v, 10, 0, 2, n));
     }},
    {"--effort", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.options.effort = static_cast<int>(parseNumber(v, 10, 0, 9, n));
     }},
    {"--block-size", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       // 65535 is the most a 16-bit block size field can hold. 0 is excluded here because a zero
       // field has an option of its own.
       c.options.blockSymbols = static_cast<int>(parseNumber(v, 10, 1, 65535, n));
     }},
    {"--zero-block-size", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.zeroBlockSize = true; }},
    {"--one-symbol", true,
     [](CommandLine& c, const std::string&, const std::string& v) {
       if (v != "count0" && v != "length1") fail("--one-symbol takes count0 or length1");
       // The line above lets only two words through, so whatever is not count0 is length1 here.
       c.options.oneSymbolForm = v == "count0" ? OneSymbolForm::CountZero : OneSymbolForm::LengthOne;
     }},
    {"--window", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.options.window = static_cast<int>(parseNumber(v, 10, 1, 65536, n));
     }},
    {"--store-incompressible", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.storeIfLarger = true; }},
    {"--use-preset", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.usePreset = true; }},
    {"--dos-time", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.overrides.dosTime = true;
       // The low 16 bits are the time with the hours in their top five bits: a low half of 6000 is
       // 0x6000 >> 11 = 12 hours, thus 12:00:00.
       c.overrides.dosTimeValue = static_cast<uint32_t>(parseNumber(v, 16, 0, 0xFFFFFFFFL, n));
     }},
    {"--unix-time", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.overrides.unixTime = true;
       c.overrides.unixTimeValue = static_cast<uint32_t>(parseNumber(v, 10, 0, 0xFFFFFFFFL, n));
     }},
    {"--attr", true,
     [](CommandLine& c, const std::string& n, const std::string& v) {
       c.overrides.attribute = true;
       c.overrides.attributeValue = static_cast<uint8_t>(parseNumber(v, 16, 0, 255, n));
     }},
    {"--os-id", true,
     [](CommandLine& c, const std::string&, const std::string& v) {
       // size() counts bytes, so a single character that takes several bytes in UTF-8 is refused.
       if (v.size() != 1) fail("--os-id takes one character");
       c.options.osId = static_cast<uint8_t>(v[0]);
     }},
    {"--separator", true, setSeparator},
    {"--name-ext", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.nameInExtension = true; }},
    {"--no-data-crc", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.dataCrc = false; }},
    {"--bad-data-crc", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.damageDataCrc = true; }},
    {"--bad-header-crc", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.damageHeaderCrc = true; }},
    {"--bad-byte-sum", false,
     [](CommandLine& c, const std::string&, const std::string&) { c.options.damageByteSum = true; }},
    {"--defaults", false,
     [](CommandLine& c, const std::string&, const std::string&) {
       // A name waiting for the next FILE|DIR, the stub and the thread count are not member
       // options and stay as they are.
       c.options = LhaMemberOptions();
       c.overrides = Overrides();
     }},
    {"--name", true, setNextName},
    {"--raw-name", true, setNextName},
};

// Only the exact spelling matches: "--level=1" or a shortened name gives null, and main then
// reports an unknown option.
const OptionEntry* findOption(const std::string& name) {
  for (const OptionEntry& e : kOptions)
    if (name == e.name) return &e;
  return nullptr;
}

// A FILE|DIR argument: its members with the member options and overrides now in force.
void addInput(CommandLine& c, const std::string& path) {
  // Taken before anything is added, so that applyOverrides can tell this input's members from the
  // earlier ones.
  size_t first = c.archive.members.size();
  std::string error;
  std::string stored = c.haveNextName ? c.nextName : storedPathOf(path);
  bool ok;
  if (c.haveNextName && c.nextNameRaw) {
    // A raw name goes through a temporary archive, so the member count is known before c.archive
    // changes. The raw bytes are set after addLhaPath returns and therefore pass through neither
    // it nor storedPathOf.
    LhaArchive one;
    ok = addLhaPath(one, path, "", c.options, &error);
    if (ok && one.members.size() == 1) {
      one.members[0].storedPath = stored;
      c.archive.members.push_back(one.members[0]);
    } else if (ok) {
      // Reached when the path gave no member or more than one, as a directory with contents does:
      // one raw name cannot serve several members.
      fail("--raw-name names a single file: " + path);
    }
  } else {
    ok = addLhaPath(c.archive, path, stored, c.options, &error);
  }
  if (!ok) fail(error);
  // Runs after the members exist, so the given values replace whatever addLhaPath put there.
  applyOverrides(c.archive, first, c.overrides);
  // The name is used up; the next argument gets its stored path from its own path unless it is
  // named again.
  c.haveNextName = false;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine c;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) fail("no archive given; --help lists the options");
  for (size_t i = 0; i < args.size(); ++i) {
    // args does not change during the loop, so this reference stays valid when ++i below moves on
    // to the value.
    const std::string& a = args[i];
    if (const OptionEntry* e = findOption(a)) {
      if (e->takesValue && i + 1 >= args.size()) fail("missing value after " + a);
      // Advancing i here keeps the loop from treating the value as an argument of its own. The
      // value is taken even if it starts with a dash: after "--name", "-x" is a name.
      e->handle(c, a, e->takesValue ? args[++i] : std::string());
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      fail("unknown option " + a + "; --help lists the options");
    } else if (c.archivePath.empty()) {
      c.archivePath = a;
    } else {
      addInput(c, a);
    }
  }
  if (c.archivePath.empty()) fail("no archive given");
  std::string error;
  // Members were only collected until now. An ARCHIVE without any input also gets here, with an
  // empty member list.
  if (!writeLhaArchiveFile(c.archive, c.archivePath, c.stubPath, &error)) fail(error);
  return 0;
}
