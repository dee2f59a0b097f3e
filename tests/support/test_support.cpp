/*
 * Runs programs with their output captured, and gives tests temporary folders, file access and
 * reproducible data. Failures in setting up or in reading and writing files are thrown as
 * runtime_error, whereas a program that fails or is killed shows up in its ProcessResult. Program
 * locations come from environment variables that must be set before the lookup.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace {

// Does a single read, so it should be called when poll has reported the descriptor ready. End of
// file and a read error both mark the stream as closed.
void drainInto(int fd, std::string& target, bool& open) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    target.append(buffer, static_cast<size_t>(n));
  else
    open = false;
}

}  // namespace

// The first argument must be a path, since execv does not search PATH. Both pipes are read as data
// arrives; reading one to its end first could leave the child blocked on the other when that is
// full.
ProcessResult runProgram(const std::vector<std::string>& arguments, const std::string& directory,
                         int timeoutSeconds) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    // Standard input is empty, so a program that asks for input meets end of file instead of
    // waiting for the terminal.
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // 127 reports a directory that cannot be entered as well as a program that cannot be started.
    // _exit keeps the forked copy from running the test process's exit handlers.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the pipes would never report end of file.
  close(out[1]);
  close(err[1]);
  ProcessResult result{-1, "", ""};
  bool outOpen = true, errOpen = true;
  time_t deadline = time(nullptr) + timeoutSeconds;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Waking at least once a second lets the deadline be checked even when the program is silent.
    int ready = poll(fds, 2, 1000);
    if (ready > 0) {
      // Once the writer is gone, poll may report POLLHUP without POLLIN; the read that then
      // returns 0 is what closes the stream.
      if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) drainInto(out[0], result.output, outOpen);
      if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) drainInto(err[0], result.errors, errOpen);
    }
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal, including the timeout's SIGKILL, keeps the initial -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/sfxtest.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
  // zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
  path_ = buffer.data();
}

namespace {
// Works from the leaves up, because rmdir takes only empty folders. lstat makes a symbolic link
// count as itself, so the link is removed and its target is left alone. Failures are ignored.
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have left the folder without the permissions needed to list and empty it.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        removeTree(path + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

TempDir::~TempDir() { removeTree(path_); }

std::string envPath(const char* name) {
  const char* value = getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set (run the tests through ctest)");
  return value;
}

std::string hostProgram(const std::string& name) { return envPath("SFX_HOST_BIN") + "/" + name; }
std::string winStub(const std::string& name) { return envPath("SFX_WIN_BIN") + "/" + name; }
std::string realWorldDir() { return envPath("SFX_REALWORLD"); }

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file's contents; the parent folder must already exist.
void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// True for folders and for dangling symbolic links too, as lstat does not follow them.
bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string dosAttributeText(const std::string& path) {
  char text[256];
  ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text);
  // The value carries no terminating zero, hence the explicit length. Any failure reads as empty,
  // also a value longer than the buffer.
  return length < 0 ? "" : std::string(text, size_t(length));
}

void setDosAttributeText(const std::string& path, const std::string& text) {
  int result = text.empty() ? removexattr(path.c_str(), "user.DOSATTRIB")
                            : setxattr(path.c_str(), "user.DOSATTRIB", text.data(), text.size(), 0);
  // Removing an attribute that is not there counts as success.
  if (result != 0 && !(text.empty() && errno == ENODATA)) {
    throw std::runtime_error("cannot set user.DOSATTRIB of " + path + ": " + std::strerror(errno));
  }
}

// Folders themselves are not listed, so an empty one leaves no trace, and a root that cannot be
// opened gives an empty list. Symbolic links are listed but not followed.
std::vector<std::string> listFiles(const std::string& root) {
  std::vector<std::string> files;
  std::function<void(const std::string&)> walk = [&](const std::string& relative) {
    std::string full = relative.empty() ? root : root + "/" + relative;
    DIR* d = opendir(full.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      std::string child = relative.empty() ? e->d_name : relative + "/" + e->d_name;
      struct stat st;
      if (lstat((root + "/" + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        walk(child);
      else
        files.push_back(child);
    }
    closedir(d);
  };
  walk("");
  // readdir has no defined order; sorting lets tests compare whole lists.
  std::sort(files.begin(), files.end());
  return files;
}

// A xorshift generator that gives the same bytes for the same seed on every run; a smaller count
// yields a prefix of the longer result.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> data(count);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

std::vector<uint8_t> textBytes(size_t count, uint32_t seed) {
  static const char* words[] = {"der",       "die",     "das",         "Archiv", "Datei",   "und",
                                "entpacken", "Fenster", "Verzeichnis", "wird",   "nicht",   "mit",
                                "eine",      "Windows", "Programm",    "Daten",  "schnell", "sicher",
                                "klein",     "alle",    "0x1F",        "1997",   "{",       "}"};
  std::vector<uint8_t> data;
  // The last word starts below count and adds at most 13 bytes, 11 for Verzeichnis and 2 for the
  // line break, so 16 spare bytes avoid a reallocation.
  data.reserve(count + 16);
  uint32_t x = seed * 2246822519u + 7;
  size_t column = 0;
  while (data.size() < count) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const char* w = words[x % (sizeof words / sizeof words[0])];
    for (const char* p = w; *p; p++) data.push_back(static_cast<uint8_t>(*p));
    column += strlen(w) + 1;
    // Lines end once they pass 60 columns, or early when the top four bits are zero, about one
    // word in sixteen, which varies their length.
    if (column > 60 || (x >> 28) == 0) {
      data.push_back('\r');
      data.push_back('\n');
      column = 0;
    } else
      data.push_back(' ');
  }
  // The loop can overshoot, so the cut to the exact size may fall inside a word or between \r and
  // \n.
  data.resize(count);
  return data;
}
