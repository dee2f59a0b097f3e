// The progress bar, the message pump and cancellation during decoding.
#pragma once

// Sets the bar (0 to 1000) from doneUnpacked and totalUnpacked.
void updateProgress();
// Dispatches pending messages; raises Cancelled if a cancel was confirmed during decoding.
// 1 if errorFlag is 0, else 0.
int pumpMessages();
// What the progress dialog does when "&Abbrechen" or Escape is pressed.
void confirmCancel();
