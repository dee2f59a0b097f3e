// sfxdriver.exe: drives a self-extractor like a user would, for the tests under Wine.
//
//   sfxdriver.exe PROGRAM STEP...
//   sfxdriver.exe --probe-window     prints "window ok" if this Wine session can create a window
//   sfxdriver.exe --crc-folding      prints "crc folding N" and "vector unit M", the stubs'
//                                    sysCrcFolding() and sysVectorUnit() here
//
// PROGRAM is started in the driver's current directory. The steps are done in order; each one
// waits (up to 30 s) for the window it acts on. The driver writes one line per event to its
// standard output, texts as the program's own bytes with line breaks written as "\n":
//   proposal TEXT        the destination text when dialog 102 was found
//   box CAPTION|TEXT     a message box that a step answered
//   status TEXT          (after "status") the status line of the progress dialog under that box
//   hold NAME X Y W H    the window of the next action is up at that screen rectangle (for a
//                        message box also "hold NAME-owner ..." for its dialog); then a 1.5 s wait
//   elapsed MS           (after "timed") milliseconds, to a tenth, from the click or key of
//                        the next destination step to the program's exit
//   exit N               the program's exit code
//   error TEXT           a step could not be done (the program is ended then)
// Steps:
//   accept | accept=TEXT | enter=TEXT   dialog 102: ("type TEXT" and) "&Entpacken" / Enter key
//   cancel | escape                     dialog 102: "&Abbrechen" / Escape key
//   browse                              dialog 102: "&Durchsuchen...", wait for the browser
//   close-browser | choose-browser      log "browser TITLE", cancel the folder browser / confirm
//                                       the folder selected in it
//   stop                                dialog 103: "&Abbrechen"
//   yes | no | cancel-box | ok          answer the next message box
//   aside                               move the next message box to the screen's bottom
//   status                              log the progress dialog's status line at the next box
//   hold=NAME                           announce and wait before the next action
//   timed                               time the next destination step's action to the exit
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <string.h>
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

constexpr int kStepTimeoutMs = 30000;
constexpr int kPollMs = 5;
constexpr int kHoldMs = 1500;
constexpr int kMessageText = 0xFFFF;  // the text of a message box

enum WindowKind { DestinationDialog, ProgressDialog, BoxWindow, FolderBrowser };

PROCESS_INFORMATION child;
const char* pendingHold = 0;
bool pendingAside = false;
bool pendingStatus = false;
bool pendingTimed = false;
LARGE_INTEGER timedFrom = {};  // when the timed action was sent; 0 if none

void writeOut(const char* text) {
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &done, 0);
}

// Writes prefix, then text with line breaks as "\n", then a line end.
void writeLine(const char* prefix, const char* text) {
  char line[2048];
  size_t n = 0;
  for (const char* p = prefix; *p && n < sizeof line - 4; p++) line[n++] = *p;
  for (const char* p = text; *p && n < sizeof line - 4; p++) {
    if (*p == '\n') {
      line[n++] = '\\';
      line[n++] = 'n';
    } else if (*p != '\r') {
      line[n++] = *p;
    }
  }
  line[n++] = '\n';
  line[n] = 0;
  writeOut(line);
}

bool isChildAlive() { return WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT; }

bool hasClass(HWND window, const char* name) {
  char found[64];
  return GetClassNameA(window, found, sizeof found) > 0 && lstrcmpiA(found, name) == 0;
}

bool isKind(HWND window, WindowKind kind) {
  if (!hasClass(window, "#32770")) return false;
  switch (kind) {
    case DestinationDialog:
      return GetDlgItem(window, IDC_DESTINATION_EDIT) && GetDlgItem(window, IDC_BROWSE);
    case ProgressDialog:
      return GetDlgItem(window, IDC_PROGRESS_BAR) != 0;
    case BoxWindow:
      // The stub's own dialogs have statics of id 0xFFFF too, and lose their other controls
      // while they are destroyed; only a message box has these buttons.
      return GetDlgItem(window, kMessageText) && (GetDlgItem(window, IDOK) || GetDlgItem(window, IDYES) ||
                                                  GetDlgItem(window, IDNO) || GetDlgItem(window, IDCANCEL));
    case FolderBrowser:
      return FindWindowExA(window, 0, "SysTreeView32", 0) != 0;
  }
  return false;
}

struct Search {
  WindowKind kind;
  HWND found;
};

BOOL CALLBACK considerWindow(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != child.dwProcessId || !IsWindowVisible(window)) return TRUE;
  if (!isKind(window, search->kind)) return TRUE;
  search->found = window;
  return FALSE;
}

HWND findWindow(WindowKind kind) {
  Search search = {kind, 0};
  EnumWindows(considerWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits for a window of kind; 0 if the program ended or the time ran out.
HWND waitForWindow(WindowKind kind) {
  for (int waited = 0; waited < kStepTimeoutMs; waited += kPollMs) {
    HWND window = findWindow(kind);
    if (window != 0) return window;
    if (!isChildAlive()) return 0;
    Sleep(kPollMs);
  }
  return 0;
}

void readText(HWND window, char* text, int capacity) {
  text[0] = 0;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, capacity, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      &result);
}

void writeHold(const char* name, const char* suffix, HWND window) {
  RECT frame;
  GetWindowRect(window, &frame);
  char line[400];
  wsprintfA(line, "hold %s%s %d %d %d %d\n", name, suffix, frame.left, frame.top, frame.right - frame.left,
            frame.bottom - frame.top);
  writeOut(line);
}

// Announces window (and the dialog that owns it, if given) with their screen rectangles, then
// waits, so that a screenshot can be taken.
void holdIfAsked(HWND window, HWND owner = 0) {
  if (pendingHold == 0) return;
  Sleep(300);  // let the windows finish painting
  writeHold(pendingHold, "", window);
  if (owner != 0) writeHold(pendingHold, "-owner", owner);
  Sleep(kHoldMs);
  pendingHold = 0;
}

// The next step must not see a window it has closed, nor its still disabled owner.
void waitUntilGone(HWND window) {
  for (int waited = 0; waited < kStepTimeoutMs && IsWindow(window) && IsWindowVisible(window);
       waited += kPollMs) {
    Sleep(kPollMs);
  }
}

void click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void pressKey(HWND control, WPARAM key) {
  PostMessageA(control, WM_KEYDOWN, key, 1);
  PostMessageA(control, WM_KEYUP, key, 0xC0000001);
}

bool doDestinationStep(const char* step) {
  HWND dialog = waitForWindow(DestinationDialog);
  if (dialog == 0) return false;
  HWND edit = GetDlgItem(dialog, IDC_DESTINATION_EDIT);
  char text[1024];
  readText(edit, text, sizeof text);
  writeLine("proposal ", text);
  holdIfAsked(dialog);
  const char* typed = strchr(step, '=');
  if (typed != 0) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed + 1));
  if (pendingTimed) QueryPerformanceCounter(&timedFrom);
  pendingTimed = false;
  if (strncmp(step, "accept", 6) == 0) {
    click(dialog, IDC_EXTRACT);
  } else if (strncmp(step, "enter", 5) == 0) {
    pressKey(edit, VK_RETURN);
  } else if (strcmp(step, "cancel") == 0) {
    click(dialog, IDC_CANCEL);
  } else if (strcmp(step, "escape") == 0) {
    pressKey(edit, VK_ESCAPE);
  } else {  // browse
    click(dialog, IDC_BROWSE);
    if (waitForWindow(FolderBrowser) == 0) return false;
  }
  return true;
}

// Moves box to the bottom of the screen, so that it covers no dialog.
void moveAside(HWND box) {
  RECT frame;
  GetWindowRect(box, &frame);
  int height = frame.bottom - frame.top;
  SetWindowPos(box, 0, frame.left, GetSystemMetrics(SM_CYSCREEN) - height - 40, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Waits for a message box that has its caption and text (a box can be found before it has
// them); 0 if the program ended or the time ran out.
HWND waitForCompleteBox(char* caption, int captionSize, char* text, int textSize) {
  for (int waited = 0; waited < kStepTimeoutMs; waited += kPollMs) {
    HWND box = findWindow(BoxWindow);
    if (box != 0) {
      readText(box, caption, captionSize);
      readText(GetDlgItem(box, kMessageText), text, textSize);
      if (caption[0] != 0 && text[0] != 0) return box;
    } else if (!isChildAlive()) {
      return 0;
    }
    Sleep(kPollMs);
  }
  return 0;
}

bool doBoxStep(const char* step) {
  char caption[256];
  char text[1024];
  char line[1400];
  HWND box = waitForCompleteBox(caption, sizeof caption, text, sizeof text);
  if (box == 0) return false;
  wsprintfA(line, "%s|%s", caption, text);
  writeLine("box ", line);
  if (pendingStatus) {
    HWND owner = GetWindow(box, GW_OWNER);
    readText(GetDlgItem(owner, IDC_MEMBER_PATH), text, sizeof text);
    writeLine("status ", text);
    pendingStatus = false;
  }
  if (pendingAside) {
    moveAside(box);
    pendingAside = false;
  }
  holdIfAsked(box, GetWindow(box, GW_OWNER));
  int id = IDOK;
  if (strcmp(step, "yes") == 0) id = IDYES;
  if (strcmp(step, "no") == 0) id = IDNO;
  if (strcmp(step, "cancel-box") == 0) id = IDCANCEL;
  click(box, id);
  waitUntilGone(box);
  return true;
}

// close-browser cancels the browser, choose-browser confirms the folder selected in it.
bool doCloseBrowserStep(const char* step) {
  HWND browser = waitForWindow(FolderBrowser);
  if (browser == 0) return false;
  // The browser shows the program's title text in a static control of its own.
  HWND title = FindWindowExA(browser, 0, "Static", "Zielverzeichnis:");
  writeLine("browser ", title != 0 ? "Zielverzeichnis:" : "without the title");
  holdIfAsked(browser);
  click(browser, strcmp(step, "choose-browser") == 0 ? IDOK : IDCANCEL);
  waitUntilGone(browser);
  return true;
}

bool doProgressStep() {
  HWND dialog = waitForWindow(ProgressDialog);
  if (dialog == 0) return false;
  holdIfAsked(dialog);
  click(dialog, IDC_CANCEL);
  return true;
}

bool doStep(const char* step) {
  if (strncmp(step, "hold=", 5) == 0) {
    pendingHold = step + 5;
    return true;
  }
  if (strcmp(step, "aside") == 0) {
    pendingAside = true;
    return true;
  }
  if (strcmp(step, "status") == 0) {
    pendingStatus = true;
    return true;
  }
  if (strcmp(step, "timed") == 0) {
    pendingTimed = true;
    return true;
  }
  if (strcmp(step, "stop") == 0) return doProgressStep();
  if (strcmp(step, "close-browser") == 0 || strcmp(step, "choose-browser") == 0) {
    return doCloseBrowserStep(step);
  }
  if (strcmp(step, "yes") == 0 || strcmp(step, "no") == 0 || strcmp(step, "cancel-box") == 0 ||
      strcmp(step, "ok") == 0) {
    return doBoxStep(step);
  }
  return doDestinationStep(step);
}

// Whether windows can be made at all: without a reachable display Wine fails every one.
int probeWindow() {
  HWND window = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, 0, 0, GetModuleHandleA(0), 0);
  if (window == 0) {
    char line[64];
    wsprintfA(line, "window failed %lu\n", GetLastError());
    writeOut(line);
    return 1;
  }
  DestroyWindow(window);
  writeOut("window ok\n");
  return 0;
}

bool startChild(const char* program) {
  char commandLine[MAX_PATH + 3];
  wsprintfA(commandLine, "\"%s\"", program);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  return CreateProcessA(program, commandLine, 0, 0, FALSE, 0, 0, 0, &startup, &child) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    writeOut("usage: sfxdriver.exe PROGRAM STEP...\n");
    return 2;
  }
  if (strcmp(argv[1], "--probe-window") == 0) return probeWindow();
  if (strcmp(argv[1], "--crc-folding") == 0) {
    char line[48];
    wsprintfA(line, "crc folding %d\nvector unit %d\n", sysCrcFolding(), sysVectorUnit());
    writeOut(line);
    return 0;
  }
  if (!startChild(argv[1])) {
    writeLine("error ", "cannot start the program");
    return 1;
  }
  for (int i = 2; i < argc; i++) {
    if (doStep(argv[i])) continue;
    writeLine("error step ", argv[i]);
    if (isChildAlive()) TerminateProcess(child.hProcess, 99);
    break;
  }
  if (WaitForSingleObject(child.hProcess, kStepTimeoutMs) != WAIT_OBJECT_0) {
    writeLine("error ", "the program did not end");
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, 5000);
  }
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  char line[32];
  if (timedFrom.QuadPart != 0) {
    long long tenths = (now.QuadPart - timedFrom.QuadPart) * 10000 / frequency.QuadPart;
    wsprintfA(line, "elapsed %d.%d\n", int(tenths / 10), int(tenths % 10));
    writeOut(line);
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  wsprintfA(line, "exit %lu\n", code);
  writeOut(line);
  return 0;
}
