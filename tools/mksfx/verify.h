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

Verification runVerification(const std::string& runner, const std::string& sfxFile);
