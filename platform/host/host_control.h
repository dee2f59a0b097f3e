// What the Linux runner and the host tests set in the host backend: the program file, the
// answers to message boxes, and the faults to inject.
#pragma once
#include <stdint.h>
#include "platform/platform.h"
#include <string>
#include <vector>

struct HostControl {
  std::string modulePath;          // Windows path of the self-extractor file (Z:\...)
  std::vector<char> answers;       // scripted answers 'y', 'n', 'c', consumed in order
  size_t nextAnswer = 0;           // index of the next scripted answer
  bool askTerminal = false;        // ask on the terminal once the script is used up
  std::vector<std::string> boxes;  // every message box shown, "CAPTION: TEXT" in UTF-8
  int errorBoxes = 0;              // how many of them were error messages
  bool echoBoxes = true;           // also print each box line to standard error
  bool listPaths = false;          // print each member's output path to standard output
  // Verification: the whole extraction runs, but nothing is created or changed on disk; output
  // files are counted and discarded, and no file counts as existing.
  bool discardOutput = false;
  int64_t discardedBytes = 0;  // bytes written to discarded output files
  int discardedFiles = 0;      // output files that were written completely
  // Faults: negative values mean none.
  int64_t writeBudget = -1;           // bytes the output files may take before a write fails
  bool failClose = false;             // closing an output file fails
  bool failSetAttributes = false;     // setting attributes fails
  bool noExtendedAttributes = false;  // the file system keeps no user extended attributes
  int64_t freeBytes = -1;             // free space reported for the destination drive
  uint32_t clusterSectors = 0;        // nonzero: freeBytes reported as Windows NT does, in clusters of
                                      // this many 512-byte sectors, beyond 2 GB
  int cancelAfterDispatches = -1;     // press "Abbrechen" at this dispatch of pending messages
  int dispatches = 0;                 // dispatches of pending messages so far
  int progressPosition = 0;           // last position of the progress bar
  struct BarUpdate {
    int position;
    uint32_t tick;  // the clock's reading of the update
  };
  std::vector<BarUpdate> progressUpdates;  // every position sent to the bar
  // The clock: negative reads the real one, else every reading advances it by so many ms.
  int tickStep = -1;
  uint32_t ticks = 0;            // its last reading
  uint32_t lastAttributes = 0;   // attributes last applied by sysSetAttributes
  int systemReads = 0;           // reads of the system file calls, for the buffering tests
  int systemSeeks = 0;           // seeks of the system file calls
  std::string startedProgram;    // what sysStartProgram was asked to start
  std::string startedDirectory;  // and in which directory
  // The most folding of the CRCs that sysCrcFolding reports (the processor may allow less), so
  // that the tests run every path the processor has.
  int crcFoldingAtMost = kFoldWide;
  bool vectorUnit = true;  // false: sysVectorUnit reports none, as old systems do
};

extern HostControl hostControl;

// Windows-1252 bytes to UTF-8 and back (unmappable characters become '?').
std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);
// A Windows path (Z:\tmp\out, Windows-1252) as a Linux path (/tmp/out, UTF-8); empty if the
// drive is not Z:.
std::string linuxPath(const char* windowsPath);
// A Linux path (UTF-8) as a Windows path on drive Z: (Windows-1252).
std::string windowsPath(const std::string& linuxPath);
