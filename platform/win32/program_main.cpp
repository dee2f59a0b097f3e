// The process entry of both stubs: the whole run flow from start to exit code.
#include "windows_state.h"
#include <commctrl.h>
#include "resources/resource_ids.h"
#include "shell/driver.h"
#include "shell/format.h"
#include "shell/run_flow.h"
#include "shell/run_state.h"

WindowState windowState;

// Never returns; the exit code is errorFlag.
extern "C" [[noreturn]] void programMain() {
  prepareFormatStartup();
  // The progress bar class of dialog 103 exists only once the common controls are initialised.
  InitCommonControls();
  windowState.moduleInstance = GetModuleHandleA(0);
  runState.errorFlag = 0;
  runState.setupPath = 0;
  windowState.mainWindow = CreateDialogParamA(windowState.moduleInstance, MAKEINTRESOURCEA(IDD_DESTINATION),
                                              0, destinationDialogProc, 0);
  // Without its dialog the destination loop would wait for a message that never comes.
  if (windowState.mainWindow == 0) ExitProcess(1);
  runDestinationDialog();
  if (runState.errorFlag == 0) runExtraction();
  offerSetupLaunch();
  // The process's end removes the windows; destroying them first took Wine 11-19 ms. Ending by
  // TerminateProcess instead (no DLL detach) measured no faster.
  ExitProcess(runState.errorFlag);
}
