// Checking a finished self-extractor with the stub's own core: the Linux runner's --verify
// runs the whole extraction (self-check, every header and data CRC) and writes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Verification {
  bool ran = false;                   // the runner started and printed its result
  bool ok = false;                    // it reported success
  int files = 0;                      // files it unpacked completely
  int64_t bytes = 0;                  // their bytes
  std::string summary;                // its result line
  std::vector<std::string> messages;  // its message boxes ("Fehler: ..."), one per line
};

// What a program printed and its exit code (-1 if it did not exit normally).
struct Captured {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with standard input on /dev/null, collecting both output streams.
// False when it could not be started.
bool runCaptured(const std::vector<std::string>& argv, Captured& c);

Verification runVerification(const std::string& runner, const std::string& sfxFile);
