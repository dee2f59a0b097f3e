#include "sfx_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool writeAll(int fd, const Piece& piece) {
  size_t done = 0;
  while (done < piece.count) {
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
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (const Piece& piece : pieces) ok = ok && writeAll(fd, piece);
  ok = close(fd) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + output + ": " + std::strerror(errno);
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

bool writeVerified(const std::string& output, const std::vector<Piece>& pieces, const std::string& runner,
                   const Expected& expected, Verification& v, std::string* error) {
  std::string temporary = writeTemporary(output, pieces, error);
  if (temporary.empty()) return false;
  v = runVerification(runner, temporary);
  if (!v.ok) {
    *error = "verification failed: " + v.summary;
  } else if (v.files != expected.files || v.bytes != expected.bytes) {
    *error = "verification unpacked " + std::to_string(v.files) + " files with " + std::to_string(v.bytes) +
             " bytes, but the archive holds " + std::to_string(expected.files) + " files with " +
             std::to_string(expected.bytes) + " bytes";
  } else if (rename(temporary.c_str(), output.c_str()) != 0) {
    *error = "cannot write " + output + ": " + std::strerror(errno);
  } else {
    return true;
  }
  unlink(temporary.c_str());
  return false;
}
