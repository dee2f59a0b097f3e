// The user interface of the host backend: message boxes become lines on standard error and take
// their answers from a script or the terminal; the progress dialog is a record.
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include "platform/platform.h"
#include "shell/progress.h"
#include "host_control.h"

namespace {

// One line per box: the text's line breaks become spaces.
std::string boxLine(const char* text, const char* caption) {
  std::string line = ansiToUtf8(caption) + ": " + ansiToUtf8(text);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line;
}

char terminalAnswer(bool withCancel) {
  FILE* tty = fopen("/dev/tty", "r+");
  if (!tty) return 'n';
  char answer = 'n';
  for (;;) {
    fputs(withCancel ? "[j]a, [n]ein, [a]bbrechen? " : "[j]a, [n]ein? ", tty);
    fflush(tty);
    int c = fgetc(tty);
    while (c != EOF && c != '\n' && fgetc(tty) != '\n') {
    }
    if (c == EOF) break;
    if (c == 'j' || c == 'y') {
      answer = 'y';
      break;
    }
    if (c == 'n') {
      answer = 'n';
      break;
    }
    if (withCancel && (c == 'a' || c == 'c')) {
      answer = 'c';
      break;
    }
  }
  fclose(tty);
  return answer;
}

char nextAnswer(bool withCancel) {
  HostControl& h = hostControl;
  if (h.nextAnswer < h.answers.size()) return h.answers[h.nextAnswer++];
  if (h.askTerminal && isatty(0)) return terminalAnswer(withCancel);
  return 'n';
}

}  // namespace

int sysMessageBox(const char* text, const char* caption, unsigned style) {
  std::string line = boxLine(text, caption);
  hostControl.boxes.push_back(line);
  if (hostControl.echoBoxes) fprintf(stderr, "%s\n", line.c_str());
  if (style & kBoxIconError) hostControl.errorBoxes++;
  unsigned buttons = style & 0x0F;
  if (buttons != kBoxYesNo && buttons != kBoxYesNoCancel) return kAnswerOk;
  char answer = nextAnswer(buttons == kBoxYesNoCancel);
  if (answer == 'y') return kAnswerYes;
  if (answer == 'c') return kAnswerCancel;
  return kAnswerNo;
}

void sysShowProgressDialog() {}

void sysShowMemberPath(const char* path) {
  if (hostControl.listPaths) printf("%s\n", ansiToUtf8(path).c_str());
}

void sysSetProgressPosition(int position) {
  hostControl.progressPosition = position;
  hostControl.progressUpdates.push_back({position, hostControl.ticks});
}

uint32_t sysTickCount() {
  if (hostControl.tickStep < 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    hostControl.ticks = uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
  } else {
    hostControl.ticks += uint32_t(hostControl.tickStep);
  }
  return hostControl.ticks;
}

// The scripted press of "Abbrechen" arrives like the click it stands for, while messages are
// dispatched.
void sysDispatchPendingMessages() {
  hostControl.dispatches++;
  if (hostControl.dispatches == hostControl.cancelAfterDispatches) confirmCancel();
}

void sysStartProgram(const char* path, const char* directory) {
  hostControl.startedProgram = path;
  hostControl.startedDirectory = directory;
  fprintf(stderr, "Would start: %s (in %s)\n", ansiToUtf8(path).c_str(), ansiToUtf8(directory).c_str());
}
