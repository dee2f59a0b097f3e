/*
 * Turns a bare file name into a path, taking the running executable's own directory as the base,
 * and answers with an empty string when the file cannot be accessed in the needed mode.
 */
#include "locations.h"

#include <limits.h>
#include <unistd.h>

namespace {

std::string ownDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/'));
}

bool isFile(const std::string& path, int mode) { return access(path.c_str(), mode) == 0; }

}  // namespace

std::string findStub(const std::string& fileName, const std::string& stubDir) {
  // A given stubDir is the only place searched; there is no fallback to the places beside mksfx.
  if (!stubDir.empty()) return isFile(stubDir + "/" + fileName, R_OK) ? stubDir + "/" + fileName : "";
  std::string own = ownDirectory();
  for (const char* place : {"/../win32/", "/../share/wendrel-sfx/"}) {
    std::string path = own + place + fileName;
    if (isFile(path, R_OK)) return path;
  }
  return "";
}

std::string findRunner(const std::string& name) {
  std::string path = ownDirectory() + "/" + name;
  return isFile(path, X_OK) ? path : "";
}
