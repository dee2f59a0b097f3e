// Dialog 102: the destination proposal, the folder browser and the confirmation loop.
#include "windows_state.h"
#include <shlobj.h>
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/messages.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"

// The edit control holds at most this many characters, so its text fits a path buffer.
constexpr int kDestinationTextLimit = kPathCapacity - 1;

static void showDestination(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_DESTINATION_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(DestinationPath));
}

static INT_PTR initDestinationDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_DESTINATION_EDIT, EM_LIMITTEXT, kDestinationTextLimit, 0);
  proposeDestination();
  showDestination(dialog);
  centreDialogAt(dialog, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return TRUE;
}

// A folder chosen in the browser becomes the proposal with the program's name below it. A
// choice without a file-system path (not offered by the browser's flags) changes nothing.
static void browseForDestination(HWND dialog) {
  BROWSEINFOA browse = {};
  browse.hwndOwner = dialog;
  browse.pszDisplayName = DestinationPath;
  browse.lpszTitle = textBrowseTitle;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST folder = SHBrowseForFolderA(&browse);
  if (folder == 0) return;
  int hasPath = SHGetPathFromIDListA(folder, DestinationPath);
  IMalloc* allocator = 0;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(folder);
    allocator->Release();
  }
  if (!hasPath) return;
  appendProgramName();
  showDestination(dialog);
}

static INT_PTR handleDestinationCommand(HWND dialog, int id) {
  switch (id) {
    case IDCANCEL:
    case IDC_CANCEL:
      runState.errorFlag = 1;
      PostQuitMessage(0);
      return TRUE;
    case IDC_EXTRACT:
      PostQuitMessage(0);
      return TRUE;
    case IDC_BROWSE:
      browseForDestination(dialog);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return initDestinationDialog(dialog);
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      return handleDestinationCommand(dialog, LOWORD(wParam));
  }
  return FALSE;
}

// The dialog posts WM_QUIT for both "&Entpacken" and cancel; a rejected path keeps it open.
void runDestinationDialog() {
  MSG message;
  char text[kPathCapacity];
  for (;;) {
    if (GetMessageA(&message, 0, 0, 0) > 0) {
      dispatchMessage(&message);
      continue;
    }
    if (runState.errorFlag != 0) return;
    SendDlgItemMessageA(windowState.mainWindow, IDC_DESTINATION_EDIT, WM_GETTEXT, kPathCapacity,
                        reinterpret_cast<LPARAM>(text));
    if (confirmDestination(text)) return;
  }
}
