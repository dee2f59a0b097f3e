// osslsigncode does the signing and the hash check; nothing of the signature format is parsed
// here but the certificate-table entry, read as the stubs read it.
#include "signing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "shell/self_check.h"
#include "verify.h"

namespace {

// Filler of up to 7 zero bytes is what it takes to bring a certificate table to a multiple of
// eight.
constexpr size_t kMaxAlignment = 7;

// Little-endian, so the bytes 80 00 00 00 give 128. The top byte is made unsigned before its shift
// because 0x80 << 24 does not fit an int. The caller must have checked that at + 3 lies inside
// data.
uint32_t wordAt(const std::vector<uint8_t>& data, size_t at) {
  return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

bool isReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The signing tool along PATH, or empty.
std::string signingTool() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty element of PATH means the current directory, so "/usr/bin::/bin" also tries
    // "./osslsigncode".
    std::string candidate = (folder.empty() ? "." : folder) + "/osslsigncode";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The tool's first plain line (its own words, not the library's error stack), for a message.
std::string firstWords(const Captured& c) {
  // Standard error comes first, so a complaint there wins over ordinary output.
  std::istringstream in(c.err + "\n" + c.out);
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t") != std::string::npos && line.find("error:") == std::string::npos)
      return line;
  }
  return "exit code " + std::to_string(c.exitCode);
}

// For "<label> : 3FA9" the rest of the line is " : 3FA9"; the colon is read and dropped, then 3FA9
// is returned. The line must begin with label, which callers check first.
std::string valueAfter(const std::string& line, const std::string& label) {
  std::istringstream in(line.substr(label.size()));
  std::string word;
  in >> word;  // ':'
  in >> word;
  return word;
}

}  // namespace

std::string signingProblem(const SigningOptions& o) {
  bool pair = !o.certificate.empty() || !o.key.empty();
  if (pair && !o.pkcs12.empty()) return "--sign-pkcs12 replaces --sign-cert and --sign-key";
  if (pair && (o.certificate.empty() || o.key.empty())) return "--sign-cert and --sign-key go together";
  for (const std::string& file : {o.certificate, o.key, o.pkcs12, o.passFile}) {
    if (!file.empty() && !isReadableFile(file)) return "cannot read " + file;
  }
  if (signingTool().empty()) return "cannot sign: osslsigncode is not installed (make deps installs it)";
  return "";
}

std::string signedCopyOf(const std::string& path) { return path + ".signed"; }

bool signFile(const SigningOptions& o, const std::string& path, std::string* error) {
  std::string signedPath = signedCopyOf(path);
  // The full path is needed here: runCaptured uses execv, which does not search PATH.
  std::vector<std::string> argv = {signingTool(), "sign"};
  if (o.pkcs12.empty()) {
    argv.insert(argv.end(), {"-certs", o.certificate, "-key", o.key});
  } else {
    argv.insert(argv.end(), {"-pkcs12", o.pkcs12});
  }
  if (!o.passFile.empty()) argv.insert(argv.end(), {"-readpass", o.passFile});
  argv.insert(argv.end(), {"-h", "sha256", "-in", path, "-out", signedPath});
  Captured c;
  bool ran = runCaptured(argv, c);
  // The copy lies in the same directory, so the rename replaces path in one step and no
  // half-written file ever stands under that name.
  if (ran && c.exitCode == 0 && rename(signedPath.c_str(), path.c_str()) == 0) return true;
  unlink(signedPath.c_str());
  *error = ran ? "signing failed: " + firstWords(c) : "cannot run osslsigncode";
  return false;
}

SignatureCheck checkSignature(const std::string& path, const std::vector<uint8_t>& data) {
  SignatureCheck check;
  size_t padding;
  // A table that counts has a length above zero and so begins before the end of data; an archive
  // end equal to data.size() therefore means there is none.
  check.present = archiveEndOf(data, &padding) != data.size();
  if (!check.present) {
    check.summary = "not signed";
    return check;
  }
  std::string tool = signingTool();
  Captured c;
  if (tool.empty() || !runCaptured({tool, "verify", "-in", path}, c)) {
    check.summary = "signed; its signature cannot be checked: osslsigncode is not installed";
    return check;
  }
  // One pair of lines per signature; each must agree.
  std::istringstream in(c.out);
  std::string carried;
  int signatures = 0, matching = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Current message digest", 0) == 0) carried = valueAfter(line, "Current message digest");
    if (line.rfind("Calculated message digest", 0) == 0) {
      signatures++;
      if (!carried.empty() && valueAfter(line, "Calculated message digest") == carried) matching++;
      // Forgetting the digest keeps a later calculated line without a carried one of its own from
      // being compared with the previous signature's.
      carried.clear();
    }
  }
  // Output without any digest lines would give 0 == 0, hence the test for at least one. With two
  // signatures of which one agrees, 1 == 2 fails. The tool's exit code plays no part.
  check.intact = signatures > 0 && matching == signatures;
  check.summary = check.intact ? "signed; the signature matches the content (its certificate is not judged)"
                               : "signed, but the signature does not match the content";
  return check;
}

size_t archiveEndOf(const std::vector<uint8_t>& data, size_t* padding) {
  *padding = 0;
  size_t size = data.size();
  if (size < kPeOffsetField + 4) return size;
  size_t pe = wordAt(data, kPeOffsetField);
  // The first test keeps size - pe from wrapping around; the second ensures that both words of the
  // entry can be read.
  if (pe >= size || size - pe < kCertificateEntry + kCertificateEntrySize) return size;
  uint32_t start = wordAt(data, pe + kCertificateEntry);
  uint32_t length = wordAt(data, pe + kCertificateEntry + 4);
  // In a file of 1000 bytes, start 904 with length 96 is accepted; length 88 would leave 8 bytes
  // behind the table, and the whole size is returned.
  if (length == 0 || start > size || length != size - start) return size;
  while (*padding < kMaxAlignment && *padding < start && data[start - 1 - *padding] == 0) ++*padding;
  return start;
}
