// The progress bar, the message pump and cancellation during decoding.
#pragma once

#include <stdint.h>

// The bar's position (0 to kProgressScale) for done of total bytes.
int32_t barPosition(int32_t done, int32_t total);
// Sets the bar from doneUnpacked and totalUnpacked: a changed position once the last one has
// stood for a while, the full bar at once.
void updateProgress();
// Dispatches pending messages; raises Cancelled if a cancel was confirmed during decoding.
// 1 if errorFlag is 0, else 0.
int pumpMessages();
// What the progress dialog does when "&Abbrechen" or Escape is pressed.
void confirmCancel();
