// Dialog 103: the progress bar, the member path and the cancel button.
#include "windows_state.h"
#include <commctrl.h>
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/progress.h"

// Centred over the destination dialog, which is still in mainWindow at this moment.
static INT_PTR initProgressDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, kProgressScale));
  RECT place;
  GetWindowRect(windowState.mainWindow, &place);
  centreDialogAt(dialog, place.left + place.right, place.top + place.bottom);
  return TRUE;
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return initProgressDialog(dialog);
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      if (LOWORD(wParam) != IDCANCEL && LOWORD(wParam) != IDC_CANCEL) return FALSE;
      confirmCancel();
      return TRUE;
  }
  return FALSE;
}
