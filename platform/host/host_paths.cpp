// Windows paths on the Linux file system: drive Z: is /, as Wine maps it, and names are
// Windows-1252 inside and UTF-8 on disk.
#include <unistd.h>
#include <limits.h>
#include <string.h>
#include <string>
#include <vector>
#include "platform/platform.h"
#include "host_control.h"

std::string linuxPath(const char* windowsPath) {
  if ((windowsPath[0] != 'Z' && windowsPath[0] != 'z') || windowsPath[1] != ':') return "";
  std::string rest = ansiToUtf8(windowsPath + 2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
  return rest;
}

std::string windowsPath(const std::string& path) {
  std::string ansi = "Z:" + utf8ToAnsi(path);
  for (char& c : ansi) {
    if (c == '/') c = '\\';
  }
  if (ansi == "Z:") ansi += '\\';
  return ansi;
}

int sysGetCurrentDirectory(char* path, int capacity) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return 0;
  std::string windows = windowsPath(buffer);
  int length = int(windows.size());
  if (length + 1 > capacity) return length + 1;
  memcpy(path, windows.c_str(), size_t(length) + 1);
  return length;
}

int sysSetCurrentDirectory(const char* path) {
  std::string target = linuxPath(path);
  return !target.empty() && chdir(target.c_str()) == 0;
}

// The full path of text as the Windows call computes it: relative to the current directory,
// '/' and '\' both separators, "." and ".." resolved, a trailing separator kept.
int sysFullPath(const char* text, char* path, int capacity) {
  std::string input = text;
  if (input.empty()) return 0;
  char current[kPathCapacity * 4];
  if (sysGetCurrentDirectory(current, sizeof current) <= 0) return 0;
  std::string base;
  std::string rest;
  bool hasDrive = input.size() >= 2 && input[1] == ':' &&
                  ((input[0] >= 'A' && input[0] <= 'Z') || (input[0] >= 'a' && input[0] <= 'z'));
  if (hasDrive) {
    base = input.substr(0, 2);
    rest = input.substr(2);
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
      // "X:name" is relative to the current directory of that drive: only Z: has one here.
      if (base[0] == 'Z' || base[0] == 'z')
        rest = std::string(current + 2) + "\\" + rest;
      else
        rest = "\\" + rest;
    }
    if (base[0] >= 'a') base[0] = char(base[0] - 32);
  } else if (input[0] == '\\' || input[0] == '/') {
    base = std::string(current, 2);
    rest = input;
  } else {
    base = std::string(current, 2);
    rest = std::string(current + 2) + "\\" + input;
  }
  bool trailing = rest.back() == '\\' || rest.back() == '/';
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= rest.size(); i++) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += rest[i];
    }
  }
  std::string full = base + "\\";
  for (size_t i = 0; i < parts.size(); i++) {
    full += parts[i];
    if (i + 1 < parts.size() || trailing) full += "\\";
  }
  int length = int(full.size());
  if (length + 1 > capacity) return length + 1;
  memcpy(path, full.c_str(), size_t(length) + 1);
  return length;
}
