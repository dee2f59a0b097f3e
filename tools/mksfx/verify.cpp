// The runner is started with standard input on /dev/null (so no question reaches a terminal)
// and both output streams on pipes.
#include "verify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Reads both pipes to their ends, whichever has data first.
void drain(int outFd, int errFd, Captured& c) {
  // Both pipes are watched together because a child that fills one while the parent waits on the
  // other would block forever.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&c.out, &c.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writer has gone may report only POLLHUP; it must still be read to notice its
      // end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        targets[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe stays in its slot without waking
        // the loop again.
        fds[i].fd = -1;
        open--;
      }
    }
  }
}

}  // namespace

bool runCaptured(const std::vector<std::string>& argv, Captured& c) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return false;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves the buffers and exit handlers copied from the
    // parent alone, and 127 tells the parent that nothing was started.
    _exit(127);
  }
  // While the parent holds a write end open, drain would never see the end of that pipe.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  // Draining comes before waiting, since a child stuck on a full pipe would not exit.
  drain(outPipe[0], errPipe[0], c);
  int status = 0;
  // After death by a signal exitCode keeps its -1, and the call counts as failed.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) c.exitCode = WEXITSTATUS(status);
  return c.exitCode >= 0 && c.exitCode != 127;
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

Verification runVerification(const std::string& runner, const std::string& sfxFile) {
  Verification v;
  Captured c;
  if (!runCaptured({runner, "--verify", sfxFile}, c)) {
    v.summary = "cannot run " + runner;
    return v;
  }
  v.messages = linesOf(c.err);
  for (const std::string& line : linesOf(c.out)) {
    // Room for the 15 letters the format admits and the closing zero.
    char status[16];
    int files;
    int64_t bytes;
    if (std::sscanf(line.c_str(), "%15[A-Z]: %d files, %" SCNd64 " bytes unpacked", status, &files, &bytes) ==
        3) {
      v.ran = true;
      // Printing OK is not enough; the runner must also exit with 0. Should several lines fit the
      // pattern, the last one decides.
      v.ok = std::strcmp(status, "OK") == 0 && c.exitCode == 0;
      v.files = files;
      v.bytes = bytes;
      v.summary = line;
    }
  }
  if (!v.ran) v.summary = runner + " gave no result (exit code " + std::to_string(c.exitCode) + ")";
  return v;
}
