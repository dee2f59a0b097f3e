// What the Win32 backend keeps of the user interface: the dialog shown and the module instance,
// and the dialog procedures it registers.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include "platform/platform.h"

struct WindowState {
  HWND mainWindow;                 // the dialog shown; owner of every message box
  HINSTANCE moduleInstance;        // owner of the dialog and icon resources
  DWORD pumpedAt;                  // GetTickCount() when the queue was last looked into
  DWORD pathShownAt;               // GetTickCount() when the status line was last painted
  char memberPath[kPathCapacity];  // the member named last, cut to a path buffer
};

extern WindowState windowState;

INT_PTR CALLBACK destinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the destination dialog's message loop until the user confirmed a valid destination
// (errorFlag 0, DestinationPath set) or cancelled (errorFlag 1).
void runDestinationDialog();

// Dispatches one message taken from the queue, through the dialog shown where it applies.
void dispatchMessage(MSG* message);

// Moves dialog, keeping its size, so that its centre lies at the given point.
void centreDialogAt(HWND dialog, int doubleCentreX, int doubleCentreY);
