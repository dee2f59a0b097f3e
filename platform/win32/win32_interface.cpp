// The user-interface operations of the platform layer: message boxes, the progress dialog's
// controls, the message pump and the start of an extracted program.
#include "windows_state.h"
#include <commctrl.h>
#include <shellapi.h>
#include "platform/platform.h"
#include "resources/resource_ids.h"

void dispatchMessage(MSG* message) {
  if (IsDialogMessageA(windowState.mainWindow, message)) return;
  TranslateMessage(message);
  DispatchMessageA(message);
}

void centreDialogAt(HWND dialog, int doubleCentreX, int doubleCentreY) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  MoveWindow(dialog, (doubleCentreX - width) / 2, (doubleCentreY - height) / 2, width, height, FALSE);
}

// The status line shows the member named last. It is painted with the bar's updates, which the
// shell paces, before every message box, and when a member is named after the line has stood for
// kPathIntervalMs; not once per member. Under Wine, 2,000 small files in one folder, 6 runs each:
// a paint per member 2.6 s median, paced 2.1 s. A member that moves the bar or meets a box is
// shown in time; one that does neither may be passed over. Sending the line only when its text
// changed measured no faster (lh5 under Wine: 2.9 ms per bar update either way).
constexpr DWORD kPathIntervalMs = 50;

static void showMemberPath() {
  windowState.pathShownAt = GetTickCount();
  SendDlgItemMessageA(windowState.mainWindow, IDC_MEMBER_PATH, WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(windowState.memberPath));
}

void sysShowMemberPath(const char* path) {
  lstrcpynA(windowState.memberPath, path, kPathCapacity);
  if (GetTickCount() - windowState.pathShownAt >= kPathIntervalMs) showMemberPath();
}

// Before the progress dialog there is no status line, and the message is sent to no control.
int sysMessageBox(const char* text, const char* caption, unsigned style) {
  showMemberPath();
  return MessageBoxA(windowState.mainWindow, text, caption, style);
}

// The progress dialog centres itself over the destination dialog before that one goes. Hidden,
// not destroyed: under Wine hiding took 2-4 ms and destroying 6-10 ms of the time from the
// click to the first byte; the process's end removes it with the rest.
void sysShowProgressDialog() {
  HWND progress = CreateDialogParamA(windowState.moduleInstance, MAKEINTRESOURCEA(IDD_PROGRESS), 0,
                                     progressDialogProc, 0);
  ShowWindow(windowState.mainWindow, SW_HIDE);
  windowState.mainWindow = progress;
}

// The shell sends only changed positions, paced (shell/progress.cpp).
void sysSetProgressPosition(int position) {
  showMemberPath();
  SendDlgItemMessageA(windowState.mainWindow, IDC_PROGRESS_BAR, PBM_SETPOS, position, 0);
}

uint32_t sysTickCount() { return GetTickCount(); }

// Removing with PeekMessageA itself takes exactly the message found; a following GetMessageA
// could block if that message were gone again (a paint request validated in between).
//
// The queue is looked into once the clock has moved on since the last look, not at every call.
// Under Wine each look costs 40-90 us even when nothing waits (a server round trip and a look at
// the X connection), about what a 64 KB flush of a stored member costs. Click to exit of a 50 MB
// stored RAR / lh5 self-extractor under Wine, median of 9 / 7 runs: a look per flush 162 / 522 ms,
// paced 126 / 411 ms.
// GetTickCount moves in steps of 10-16 ms (Windows NT, Wine) or 55 ms (Windows 95), so a click or
// a paint request waits at most one step plus one flush, well below what a user can see.
// Tried without gain: PM_NOYIELD; GetQueueStatus or GetInputState before PeekMessageA (they cost
// Wine 78-94 us a call themselves).
void sysDispatchPendingMessages() {
  DWORD now = GetTickCount();
  if (now == windowState.pumpedAt) return;
  windowState.pumpedAt = now;
  MSG message;
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message != WM_QUIT) dispatchMessage(&message);
  }
}

void sysStartProgram(const char* path, const char* directory) {
  ShellExecuteA(windowState.mainWindow, "open", path, "", directory, SW_SHOWNORMAL);
}
