/*
 * Writes a list of pieces to a temporary file, has it signed if asked, checks it and only then
 * gives it the output name. writeVerified drives these steps, and a failure in one ends the run
 * with a message and the output name untouched. While the temporary exists, its path also sits in
 * static buffers shared with a signal handler, so guardTemporary and releaseTemporary must come in
 * pairs.
 */
#include "sfx_output.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/host/host_control.h"

namespace {

// The temporary file while it exists, and the signed copy the signing tool may be writing, so
// that an interrupt does not leave them behind.
char pendingTemporary[4096];
char pendingSigned[4096 + 16];

// Uses only calls allowed inside a signal handler. Restoring the default action before raising the
// signal again makes the process still end by that signal, as its parent expects.
void removeOnSignal(int signalNumber) {
  if (pendingTemporary[0] != 0) unlink(pendingTemporary);
  if (pendingSigned[0] != 0) unlink(pendingSigned);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The buffers are filled before the handlers are installed, so the handler cannot see half a path.
// A path too long for them goes unguarded.
void guardTemporary(const std::string& path) {
  std::string signedPath = signedCopyOf(path);
  if (signedPath.size() >= sizeof pendingTemporary) return;
  std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
  std::memcpy(pendingSigned, signedPath.c_str(), signedPath.size() + 1);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, removeOnSignal);
}

// Handlers go first, so none runs while the buffers are cleared. With keep the file stays, as
// after a rename.
void releaseTemporary(const std::string& path, bool keep) {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  pendingTemporary[0] = 0;
  pendingSigned[0] = 0;
  if (!keep) unlink(path.c_str());
}

bool writeAll(int fd, const Piece& piece) {
  size_t done = 0;
  while (done < piece.count) {
    // write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
    // with 6 left.
    ssize_t n = write(fd, piece.bytes + done, piece.count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new file beside output, with the permissions an ordinary new file gets.
std::string writeTemporary(const std::string& output, const std::vector<Piece>& pieces, std::string* error) {
  std::string path = output + ".mksfx-XXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return "";
  }
  guardTemporary(path);
  // The mask can only be read by setting it, hence the second call. mkstemp creates the file with
  // mode 0600; a mask of 022 makes it 0644.
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (const Piece& piece : pieces) ok = ok && writeAll(fd, piece);
  // close stands first so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + output + ": " + std::strerror(errno);
    releaseTemporary(path, false);
    return "";
  }
  return path;
}

// The runner sees files by their Windows path, in Windows-1252: a folder whose path has other
// characters is out of its reach.
bool runnerCanReach(const std::string& output) {
  size_t slash = output.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved)) return true;  // the write reports what is wrong
  // A character without a Windows-1252 form does not survive the round trip, so the strings
  // differ.
  return ansiToUtf8(utf8ToAnsi(resolved)) == resolved;
}

// The signing tool's own check of the signed file.
bool signatureMatches(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SignatureCheck check = checkSignature(path, data);
  if (!check.intact) *error = "the signed file fails its check: " + check.summary;
  return check.intact;
}

}  // namespace

bool writeVerified(const std::string& output, const std::vector<Piece>& pieces, const std::string& runner,
                   const Expected& expected, Verification& v, std::string* error,
                   const SigningOptions* signing) {
  if (!runnerCanReach(output)) {
    *error = "the runner cannot check files in this folder (its path has characters outside Windows-1252)";
    return false;
  }
  std::string temporary = writeTemporary(output, pieces, error);
  if (temporary.empty()) return false;
  if (signing && !signFile(*signing, temporary, error)) {
    releaseTemporary(temporary, false);
    return false;
  }
  // Runs after signing, so the bytes checked are those that get renamed.
  v = runVerification(runner, temporary);
  if (!v.ok) {
    *error = "verification failed: " + v.summary;
  } else if (v.files != expected.files || v.bytes != expected.bytes) {
    *error = "verification unpacked " + std::to_string(v.files) + " files with " + std::to_string(v.bytes) +
             " bytes, but the archive holds " + std::to_string(expected.files) + " files with " +
             std::to_string(expected.bytes) + " bytes";
  } else if (signing && !signatureMatches(temporary, error)) {
  } else if (rename(temporary.c_str(), output.c_str()) != 0) {
    *error = "cannot write " + output + ": " + std::strerror(errno);
  } else {
    releaseTemporary(temporary, true);
    return true;
  }
  releaseTemporary(temporary, false);
  return false;
}
