// mksfx: makes a self-extractor from folders and files or from an existing LHA or RAR archive,
// refuses what the stub would refuse or change, and verifies the result with the stub's core.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_scan.h"
#include "lha_writer.h"
#include "locations.h"
#include "pack.h"
#include "plain_attributes.h"
#include "rar_pack.h"
#include "sfx_output.h"
#include "signing.h"
#include "source_tree.h"

namespace {

// The defaults named in this text are set elsewhere, the format in Options and the RAR method by
// kDefaultRarMethod, so a change there has to be repeated here.
const char kUsage[] =
    "usage: mksfx [options] OUTPUT.exe FOLDER|FILE...\n"
    "       mksfx [options] OUTPUT.exe ARCHIVE.lzh|ARCHIVE.rar\n"
    "       mksfx [options] --verify-only FILE.exe\n"
    "\n"
    "Makes a Windows self-extractor and checks it with the self-extractor's own code before it\n"
    "is left in place. Folders and files are packed into an LHA archive behind lhasfx.exe or a\n"
    "RAR archive behind rarsfx.exe: the contents of a FOLDER go to the top of the archive, a FILE\n"
    "is stored under its own name. A single file that is an LHA or RAR archive (told by its\n"
    "content) is wrapped as it is, behind lhasfx.exe or rarsfx.exe, after every header has been\n"
    "checked.\n"
    "\n"
    "Names are stored in the DOS code page 850 (LHA) or in Windows-1252 (RAR). A name that cannot\n"
    "be stored so, or that would come out differently on Windows (characters Windows names cannot\n"
    "hold, trailing dots or spaces, device names such as CON or LPT1, names that differ only in\n"
    "case), is refused.\n"
    "\n"
    "options:\n"
    "  --format F        lha (default), rar, or auto: pack both and keep the smaller\n"
    "  --method M        LHA: lh5 (default), lh6 (larger window, slower) or lh0 (stored);\n"
    "                    RAR: 1 (fastest) to 5 (smallest), default 3\n"
    "  --no-solid        RAR: each file packed on its own (default: solid, one stream)\n"
    "  --rar-version V   RAR: 20 (default) or 15, the older format\n"
    "                    (--format, --method, --no-solid and --rar-version apply to packing;\n"
    "                    an archive that is wrapped keeps its own format)\n"
    "  --pack            pack a single archive file as a member instead of wrapping it\n"
    "  --accept-renames  pack names that Windows would change anyway, with a warning\n"
    "  --plain-attributes\n"
    "                    wrapping an archive: write the members that would come out hidden or\n"
    "                    system (other systems' protection bits) with plain attributes, read-only\n"
    "                    kept; without it they are named and the archive is wrapped unchanged\n"
    "  --verify-only     check an existing self-extractor completely; nothing is written\n"
    "  --stub-dir DIR    take lhasfx.exe and rarsfx.exe from DIR\n"
    "  --sign-cert FILE  sign the result (Authenticode, SHA-256, through osslsigncode) with this\n"
    "                    certificate (PEM or DER) and --sign-key FILE, its private key\n"
    "  --sign-pkcs12 FILE  sign with the certificate and key of this PKCS#12 file instead\n"
    "  --sign-pass-file FILE  the password of the key or the PKCS#12 file\n"
    "  --quiet           print nothing but errors\n"
    "  --help            this text\n"
    "\n"
    "Exit code: 0 when the self-extractor was written and verified (or verified), 1 on any\n"
    "problem (nothing is then written), 2 on wrong usage.\n";

enum class Format { Lha, Rar, Auto };

// What the command line asked for. With verifyOnly set, output names the self-extractor to be read
// and inputs stays empty; otherwise output is the file to be made and inputs holds at least one
// path.
struct Options {
  std::string output;
  std::vector<std::string> inputs;
  Format format = Format::Lha;
  LhaMemberOptions member;
  RarPackOptions rar;
  bool forcePack = false;
  bool acceptRenames = false;
  bool plainAttributes = false;
  bool verifyOnly = false;
  bool quiet = false;
  std::string stubDir;
  SigningOptions signing;
};

// Returns exit code 2, so that a caller can print the message and leave with one return statement;
// failure() does the same with 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "mksfx: %s\n(mksfx --help lists the options)\n", message.c_str());
  return 2;
}

// One line about a file on standard error.
void say(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "mksfx: %s: %s\n", file.c_str(), text.c_str());
}

int failure(const std::string& message) {
  std::fprintf(stderr, "mksfx: %s\n", message.c_str());
  return 1;
}

// The field of an option naming a signing file, or nullptr.
std::string* signingFileOption(SigningOptions& s, const std::string& option) {
  // The nullptr for other names is what lets parseArguments tell an unknown --sign- option from a
  // known one.
  if (option == "--sign-cert") return &s.certificate;
  if (option == "--sign-key") return &s.key;
  if (option == "--sign-pkcs12") return &s.pkcs12;
  if (option == "--sign-pass-file") return &s.passFile;
  return nullptr;
}

// 0 when the arguments were understood, else the exit code.
int parseArguments(int argc, char** argv, Options& o, bool* help) {
  *help = false;
  // These remember which family of --method was given. Whether it fits the format can be judged
  // only after the loop, because --format may follow --method.
  bool lhaMethod = false, rarMethod = false;
  // Set before the loop, so that a --method from the command line replaces it.
  o.rar.method = kDefaultRarMethod;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      *help = true;
      // Leaves at once: arguments behind --help are not looked at and the checks after the loop do
      // not apply. A mistake in front of it is still reported first.
      return 0;
    } else if (a == "--method" || a == "--stub-dir" || a == "--format" || a == "--rar-version" ||
               a.rfind("--sign-", 0) == 0) {
      // The next argument is taken as the value whatever it looks like: "--stub-dir --quiet" makes
      // "--quiet" the directory. An option given twice keeps its last value.
      if (i + 1 >= argc) return usageError("missing value after " + a);
      std::string value = argv[++i];
      if (std::string* file = signingFileOption(o.signing, a)) {
        *file = value;
      } else if (a.rfind("--sign-", 0) == 0) {
        return usageError("unknown option " + a);
      } else if (a == "--stub-dir") {
        o.stubDir = value;
      } else if (a == "--format") {
        if (value == "lha")
          o.format = Format::Lha;
        else if (value == "rar")
          o.format = Format::Rar;
        else if (value == "auto")
          o.format = Format::Auto;
        else
          return usageError("--format takes lha, rar or auto");
      } else if (a == "--rar-version") {
        if (value != "15" && value != "20") return usageError("--rar-version takes 15 or 20");
        o.rar.version = value == "15" ? 15 : 20;
      } else if (value == "lh5" || value == "lh6" || value == "lh0") {
        // Of the options that take a value only --method gets this far, the others having been
        // handled above. The value alone decides whether the LHA or the RAR setting changes.
        parseLhaMethod(value, &o.member.method);
        lhaMethod = true;
      } else if (value.size() == 1 && value[0] >= '1' && value[0] <= '5') {
        o.rar.method = value[0] - '0';
        rarMethod = true;
      } else {
        return usageError("--method takes lh5, lh6 or lh0 (LHA) or 1 to 5 (RAR)");
      }
    } else if (a == "--no-solid") {
      o.rar.solid = false;
    } else if (a == "--pack") {
      o.forcePack = true;
    } else if (a == "--accept-renames") {
      o.acceptRenames = true;
    } else if (a == "--plain-attributes") {
      o.plainAttributes = true;
    } else if (a == "--verify-only") {
      o.verifyOnly = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to count as an option and is taken as a file name by the branches
      // below.
      return usageError("unknown option " + a);
    } else if (o.output.empty()) {
      // The first argument that is not an option is the output, the later ones are inputs; options
      // may stand between them.
      o.output = a;
    } else {
      o.inputs.push_back(a);
    }
  }
  // The combinations are checked once everything is read, so the order of the options does not
  // matter.
  if (o.output.empty()) return usageError(o.verifyOnly ? "no self-extractor given" : "no output file given");
  if (o.verifyOnly && !o.inputs.empty()) return usageError("--verify-only takes one file");
  if (!o.verifyOnly && o.inputs.empty()) return usageError("nothing to pack given");
  // With --format auto neither this check nor the next applies: lh6 then sets the LHA side while
  // RAR keeps its own method, and both kinds may be given together.
  if (lhaMethod && o.format == Format::Rar) return usageError("--format rar takes --method 1 to 5");
  if (rarMethod && o.format == Format::Lha) return usageError("--method 1 to 5 needs --format rar or auto");
  if (o.verifyOnly && o.signing.requested()) return usageError("--verify-only signs nothing");
  return 0;
}

// Replaces what data held. An empty file counts as read, so a caller that needs content has to
// test for it, as loadTools does with the stub.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// stat follows symbolic links, so a link to an archive is treated like the archive itself.
bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every kind but Rar gives the LHA names, None included, so None has to be ruled out before this
// or runnerOf is called.
const char* stubFileOf(ArchiveKind kind) { return kind == ArchiveKind::Rar ? "rarsfx.exe" : "lhasfx.exe"; }
const char* runnerOf(ArchiveKind kind) { return kind == ArchiveKind::Rar ? "rarsfx" : "lhasfx"; }

// The stub's bytes and the runner's path, or an error message.
bool loadTools(const Options& o, ArchiveKind kind, std::vector<uint8_t>& stub, std::string& runner,
               std::string* error) {
  // --stub-dir moves the stub alone; the runner is looked for beside mksfx in either case. When
  // both are missing, the stub is the one reported.
  std::string stubPath = findStub(stubFileOf(kind), o.stubDir);
  runner = findRunner(runnerOf(kind));
  if (stubPath.empty()) {
    *error = std::string("cannot find the stub ") + stubFileOf(kind) +
             (o.stubDir.empty() ? " (looked in ../win32 and ../share/wendrel-sfx beside mksfx)"
                                : " in " + o.stubDir);
  } else if (runner.empty()) {
    *error = std::string("cannot find the runner ") + runnerOf(kind) + " beside mksfx";
  } else if (!readWholeFile(stubPath, stub) || stub.empty()) {
    *error = "cannot read " + stubPath;
  } else {
    return true;
  }
  return false;
}

// Goes to standard error even with --quiet, since the lines explain the result of a check.
void printVerification(const Verification& v) {
  for (const std::string& line : v.messages) std::fprintf(stderr, "mksfx:   %s\n", line.c_str());
}

void printReport(const Options& o, const char* what, int files, int directories, int64_t unpacked,
                 size_t archiveBytes, size_t stubBytes, size_t paddedStub, const Verification& v) {
  if (o.quiet) return;
  // This total covers stub, padding and archive. A signature adds to the file afterwards, which is
  // why finish prints the signed size on its own.
  size_t total = paddedStub + archiveBytes;
  // An archive of 250 bytes for 1000 unpacked bytes gives 25.0. With nothing but folders or empty
  // files unpacked is 0, and the test avoids the division.
  double ratio =
      unpacked > 0 ? 100.0 * static_cast<double>(archiveBytes) / static_cast<double>(unpacked) : 0.0;
  std::printf("%s: %s, %d files and %d folders, %lld bytes unpacked\n", o.output.c_str(), what, files,
              directories, static_cast<long long>(unpacked));
  std::printf("  archive %zu bytes (%.1f %% of the unpacked size), stub %zu bytes", archiveBytes, ratio,
              stubBytes);
  if (paddedStub != stubBytes) std::printf(" + %zu bytes padding", paddedStub - stubBytes);
  std::printf(", total %zu bytes\n  verified: %s\n", total, v.summary.c_str());
}

// The common end: stub and archive into one file, verified, reported.
int finish(const Options& o, ArchiveKind kind, std::vector<uint8_t>& stub, const std::string& runner,
           const std::vector<uint8_t>& archive, size_t archiveStart, const Expected& expected,
           int directories, const char* what) {
  // Kept before the padding replaces stub, so that the report can show the stub's own size and the
  // padding apart.
  size_t stubBytes = stub.size();
  // An LHA archive is looked for on 512-byte boundaries within the first 64 KB, so the stub is
  // padded before the archive is joined to it. A RAR archive is found by its marker and needs no
  // padding.
  if (kind == ArchiveKind::Lha) {
    std::vector<uint8_t> padded;
    appendPaddedStub(padded, stub);
    stub.swap(padded);
    if (stub.size() > 65536)
      return failure("the stub is larger than 64 KB; the archive behind it would not be found");
  }
  // Leaves out whatever stands in front of the first header: wrapArchive passes the offset it was
  // given, packInputs passes 0. The piece only points into archive, which must stay unchanged
  // until writeVerified returns.
  Piece archivePart = {archive.data() + archiveStart, archive.size() - archiveStart};
  Verification v;
  std::string error;
  // A null last argument means that no signature was asked for. The expected counts come from the
  // header scan or the collected sources, not from the runner.
  if (!writeVerified(o.output, {{stub.data(), stub.size()}, archivePart}, runner, expected, v, &error,
                     o.signing.requested() ? &o.signing : nullptr)) {
    // The runner's messages come first, so that the closing line with the reason stands last.
    printVerification(v);
    return failure(o.output + ": " + error + "; nothing written");
  }
  printReport(o, what, expected.files, directories, expected.bytes, archivePart.count, stubBytes, stub.size(),
              v);
  struct stat st;
  // The size is read back from the finished file, because the pieces do not tell how much the
  // signature added.
  if (o.signing.requested() && !o.quiet && stat(o.output.c_str(), &st) == 0) {
    std::printf("  signed (SHA-256), the signature checked: %lld bytes in all\n",
                static_cast<long long>(st.st_size));
  }
  return 0;
}

// The headers are scanned before the tools are loaded, so an archive with problems is refused
// without a stub or runner being needed. data itself is never changed.
int wrapArchive(const Options& o, const std::vector<uint8_t>& data, ArchiveKind kind, size_t start) {
  ArchiveScan scan;
  if (kind == ArchiveKind::Lha)
    scanLhaArchive(data, start, scan);
  else
    scanRarArchive(data, start, scan);
  const std::string& input = o.inputs[0];
  if (!o.quiet) {
    // For an archive that begins at offset 2048, for instance, the 2048 bytes before it are
    // dropped by finish.
    if (start > 0) say(input, std::to_string(start) + " bytes in front of the archive are left out");
    for (const std::string& note : scan.notes) say(input, "note: " + note);
  }
  // Unlike the notes, problems are printed even with --quiet, and all of them before giving up, so
  // one run shows everything the scan collected.
  for (const std::string& problem : scan.problems) say(input, problem);
  if (!scan.problems.empty())
    return failure("the self-extractor would refuse " + input + "; nothing written");
  std::vector<uint8_t> stub;
  std::string runner, error;
  if (!loadTools(o, kind, stub, runner, &error)) return failure(error);
  std::vector<uint8_t> plain;
  if (o.plainAttributes) {
    // The attributes are rewritten in a copy, since data is const. The offsets in scan fit the
    // copy only because it has the same length and layout, prefix included.
    plain = data;
    writePlainAttributes(plain, scan);
  }
  std::string attributes = hiddenOrSystemReport(scan, o.plainAttributes);
  if (!o.quiet && !attributes.empty()) say(input, attributes);
  const char* what =
      kind == ArchiveKind::Lha ? "LHA archive behind lhasfx.exe" : "RAR archive behind rarsfx.exe";
  // Both branches name an existing vector, so the archive is passed on by reference and not copied
  // again. start holds for either one.
  return finish(o, kind, stub, runner, o.plainAttributes ? plain : data, start,
                {scan.files, scan.unpackedBytes}, scan.directories, what);
}

// The collected sources for one name code; the problems are printed (refusals always, warnings
// unless quiet) when report is set. False when a name is refused.
bool collectFor(const Options& o, NameCode code, bool report, SourceSet& set) {
  collectSources(o.inputs, o.member, code, set);
  bool refused = false;
  // Goes through all problems without stopping at the first refusal, so that the user sees every
  // name to be mended in one run.
  for (const SourceProblem& p : set.problems) {
    // A fatal problem refuses in any case; any other refuses unless --accept-renames was given,
    // which turns it into a warning.
    bool refuse = p.fatal || !o.acceptRenames;
    refused = refused || refuse;
    // report changes only what is printed, never the result, so a format can be tried silently.
    if (report && (refuse || !o.quiet)) {
      std::fprintf(stderr, "mksfx: %s%s: %s\n", refuse ? "" : "warning: ", p.path.c_str(), p.reason.c_str());
    }
  }
  return !refused;
}

// A packed archive of the sources, before it is written.
struct Packed {
  // Has to be set before totalSize is called, which decides about the padding by it.
  ArchiveKind kind;
  std::vector<uint8_t> archive;
  // The wording for the final report. finish gets a pointer into it, so the Packed must outlive
  // that call.
  std::string what;
};

bool packAs(const Options& o, ArchiveKind kind, const SourceSet& set, Packed& p, std::string* error) {
  p.kind = kind;
  // Progress is wanted only when standard error is a terminal, which keeps it out of redirected
  // logs.
  bool progress = !o.quiet && isatty(2);
  if (kind == ArchiveKind::Lha) {
    p.what = std::string("LHA archive (") + lhaMethodName(o.member.method) + ") behind lhasfx.exe";
    return packSources(set, progress, p.archive, error);
  }
  p.what = std::string("RAR ") + (o.rar.version == 15 ? "1.5" : "2.0") + " archive (method " +
           std::to_string(o.rar.method) + (o.rar.solid ? ", solid" : "") + ") behind rarsfx.exe";
  return packSourcesRar(set, o.rar, progress, p.archive, error);
}

// The whole self-extractor's size: the LHA stub is padded to 512 bytes.
size_t totalSize(const Packed& p, size_t stubBytes) {
  // Rounds up to whole blocks of 512: a stub of 40000 bytes gives 40511 / 512 = 79 blocks, that is
  // 40448 bytes. This has to agree with the padding done in finish, or auto would compare wrong
  // sizes.
  return (p.kind == ArchiveKind::Lha ? (stubBytes + 511) / 512 * 512 : stubBytes) + p.archive.size();
}

int packInputs(const Options& o) {
  std::vector<ArchiveKind> kinds;
  // Auto passes both tests and gets both kinds, LHA first. The loop below relies on that order:
  // RAR is the last one tried, and its refusals are the ones shown.
  if (o.format != Format::Rar) kinds.push_back(ArchiveKind::Lha);
  if (o.format != Format::Lha) kinds.push_back(ArchiveKind::Rar);
  // auto: a format whose names would be refused drops out; the refusals are shown only when
  // both drop out (those of RAR, which holds more names).
  std::vector<SourceSet> sets(kinds.size());
  std::vector<ArchiveKind> usable;
  // Points into sets, which is sized once above and must not grow, or these pointers would dangle.
  std::vector<const SourceSet*> usableSets;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The name code differs by format, so the sources are collected anew for each: a name may fit
    // one code and not the other.
    NameCode code = kinds[i] == ArchiveKind::Lha ? NameCode::Cp850 : NameCode::Windows1252;
    bool last = i + 1 == kinds.size();
    // With a single format last is true and usable is empty, so its problems are printed. With
    // auto LHA is tried silently, and RAR reports only if LHA has dropped out.
    if (collectFor(o, code, last && usable.empty(), sets[i])) {
      usable.push_back(kinds[i]);
      usableSets.push_back(&sets[i]);
    } else if (!o.quiet && o.format == Format::Auto && !last) {
      std::fprintf(stderr, "mksfx: auto: LHA cannot hold every name as it is; trying RAR only\n");
    }
  }
  if (usable.empty()) return failure("nothing written");
  // One set is enough for this test, as all of them are collected from the same inputs.
  if (usableSets[0]->archive.members.empty())
    return failure("nothing to pack: the folders given are empty; nothing written");
  // These vectors run parallel to usable and usableSets: index i means the same format in all
  // five.
  std::vector<Packed> packed(usable.size());
  std::vector<std::vector<uint8_t>> stubs(usable.size());
  std::vector<std::string> runners(usable.size());
  size_t best = 0;
  for (size_t i = 0; i < usable.size(); ++i) {
    std::string error;
    // With auto, a missing tool or a packing error in either format ends the run; it does not fall
    // back to the other one.
    if (!loadTools(o, usable[i], stubs[i], runners[i], &error)) return failure(error);
    if (!packAs(o, usable[i], *usableSets[i], packed[i], &error)) return failure(error + "; nothing written");
    // Whole files are compared, because the stubs differ too and a smaller archive may lose to its
    // larger stub. The first round compares index 0 with itself, and on a tie the earlier format,
    // LHA, is kept.
    if (totalSize(packed[i], stubs[i].size()) < totalSize(packed[best], stubs[best].size())) best = i;
  }
  if (usable.size() == 2 && !o.quiet) {
    size_t kept = totalSize(packed[best], stubs[best].size());
    // With exactly two entries 1 - best is the index of the other one. It is never smaller than
    // kept, so the unsigned difference below cannot wrap: 75000 against 100000 bytes prints 25.0.
    size_t other = totalSize(packed[1 - best], stubs[1 - best].size());
    std::printf("auto: %s %zu bytes, %s %zu bytes: keeping %s, %.1f %% smaller\n",
                usable[0] == ArchiveKind::Lha ? "LHA" : "RAR", totalSize(packed[0], stubs[0].size()),
                usable[1] == ArchiveKind::Lha ? "LHA" : "RAR", totalSize(packed[1], stubs[1].size()),
                usable[best] == ArchiveKind::Lha ? "LHA" : "RAR",
                other > 0 ? 100.0 * static_cast<double>(other - kept) / static_cast<double>(other) : 0.0);
  }
  const SourceSet& set = *usableSets[best];
  // Start offset 0: an archive packed here has nothing in front of its first header.
  return finish(o, usable[best], stubs[best], runners[best], packed[best].archive, 0,
                {set.files, static_cast<int64_t>(set.totalBytes)}, set.directories,
                packed[best].what.c_str());
}

// The RAR stub carries "RSFX" at offset 28 of its MS-DOS header; the LHA stub does not.
ArchiveKind stubKindOf(const std::vector<uint8_t>& data) {
  // The length test also covers the four bytes read at offset 28 below. Any program with the MZ
  // mark but without "RSFX" counts as LHA here; whether an archive follows is decided by
  // findEmbeddedArchive.
  if (data.size() < 64 || data[0] != 'M' || data[1] != 'Z') return ArchiveKind::None;
  return std::memcmp(data.data() + 28, "RSFX", 4) == 0 ? ArchiveKind::Rar : ArchiveKind::Lha;
}

// Checks the file in two independent ways, by scanning its headers here and by having the runner
// process it, and accepts it only if both succeed and agree.
int verifyOnly(const Options& o) {
  std::vector<uint8_t> data;
  if (!readWholeFile(o.output, data)) return failure("cannot read " + o.output);
  ArchiveKind kind = stubKindOf(data);
  if (kind == ArchiveKind::None) return failure(o.output + " is not a Windows program, so no self-extractor");
  std::string runner = findRunner(runnerOf(kind));
  if (runner.empty())
    return failure(std::string("cannot find the runner ") + runnerOf(kind) + " beside mksfx");
  ArchiveScan scan;
  // Must come before the resize below, as it needs the whole file and data is cut to the archive's
  // end there.
  SignatureCheck signature = checkSignature(o.output, data);
  data.resize(archiveEndOf(data, &scan.alignment));
  size_t start;
  // start has no value until this succeeds, so neither scan may run without it. The problem
  // recorded instead makes the check fail further down.
  if (!findEmbeddedArchive(data, kind, &start))
    scan.problems.push_back("no archive behind the stub");
  else if (kind == ArchiveKind::Lha)
    scanLhaArchive(data, start, scan);
  else
    scanRarArchive(data, start, scan);
  for (const std::string& problem : scan.problems) say(o.output, problem);
  // Runs even if the scan found problems, so that the user gets the findings of both.
  Verification v = runVerification(runner, o.output);
  printVerification(v);
  // If the runner reports 12 files and the scan counted 13, the check fails even though the runner
  // was content.
  bool countsAgree = v.files == scan.files && v.bytes == scan.unpackedBytes;
  if (signature.present && !signature.intact) say(o.output, signature.summary);
  // A missing signature is no failure; one that is present but not intact is.
  if (!v.ok || !scan.problems.empty() || !countsAgree || (signature.present && !signature.intact)) {
    if (v.ok && !countsAgree) {
      std::fprintf(stderr, "mksfx: %s: %d files unpacked, but the archive holds %d\n", o.output.c_str(),
                   v.files, scan.files);
    }
    return failure(o.output + ": verification failed: " + v.summary);
  }
  if (!o.quiet) {
    std::printf("%s: %s self-extractor, %d files and %d folders, %lld bytes unpacked\n  verified: %s\n  %s\n",
                o.output.c_str(), stubFileOf(kind), v.files, scan.directories,
                static_cast<long long>(v.bytes), v.summary.c_str(), signature.summary.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help;
  // Only a wrong command line gives a code other than 0. Help also returns 0, so it needs its own
  // flag to keep the run from going on.
  if (int code = parseArguments(argc, argv, o, &help)) return code;
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (o.verifyOnly) return verifyOnly(o);
  // Checked before any input is read or packed, so that unusable signing options end the run
  // early.
  if (o.signing.requested()) {
    std::string problem = signingProblem(o.signing);
    if (!problem.empty()) return failure(problem + "; nothing written");
  }
  // Wrapping is considered only for a single regular file without --pack; a folder or several
  // inputs go straight to packing.
  if (o.inputs.size() == 1 && !o.forcePack && isRegularFile(o.inputs[0])) {
    std::vector<uint8_t> data;
    if (!readWholeFile(o.inputs[0], data)) return failure("cannot read " + o.inputs[0]);
    size_t start;
    ArchiveKind kind = detectArchive(data, &start);
    // start is used only when an archive was recognised. Any other file falls through and is
    // packed as an ordinary member.
    if (kind != ArchiveKind::None) return wrapArchive(o, data, kind, start);
  }
  return packInputs(o);
}
