// Helpers of the damage sweep: archives of every method from the writers, damaged copies, and
// one runner process per copy, judged against the original files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// One file of an archive as it must come out: its path below the destination ('/' separated).
struct OriginalFile {
  std::string path;
  std::vector<uint8_t> data;
};

// A self-extractor under test: the stub, the archive behind it, and what it holds.
struct SweepSubject {
  std::string runner;                 // build/host/lhasfx or build/host/rarsfx
  std::vector<uint8_t> stub;          // bytes in front of the archive, never damaged
  std::vector<uint8_t> archive;       // the archive, damaged by the sweep
  std::vector<OriginalFile> files;    // every file member
  std::vector<size_t> headerOffsets;  // where member headers begin in archive
};

// LHA: a 512-byte zero stub and an archive written by the LHA writer (sweep_lha.cpp).
SweepSubject smallLhaSubject();
// Several members of every method, each with its own header level, some in a directory.
std::vector<SweepSubject> largeLhaSubjects();
// RAR: the RAR tests' stub and an archive of the RAR writer (sweep_rar.cpp).
SweepSubject smallRarSubject();
std::vector<SweepSubject> largeRarSubjects();

// A RAR archive of file members, all of one format version (15 or 20) and method ('0' to '5').
std::vector<uint8_t> rarArchiveOf(const std::vector<OriginalFile>& files, int version, char method);

// Little-endian fields of archive bytes.
uint32_t littleEndian16(const std::vector<uint8_t>& a, size_t at);
uint32_t littleEndian32(const std::vector<uint8_t>& a, size_t at);

// Runs the subject's runner on stub + archive in dir and checks the outcome: no crash, no hang,
// exit code 0 or 1, only known messages, an error message behind exit code 1, no file in the
// destination that is not identical to an original, nothing outside the destination. Returns
// an empty text if all holds, else what went wrong. messages receives the number of lines the
// runner printed.
std::string runAndJudge(const SweepSubject& subject, const std::vector<uint8_t>& archive,
                        const std::string& dir, const std::string& answers, int* messages = nullptr);
