// An in-memory implementation of platform/platform.h for the fuzz targets and the hardening
// tests: the program file is a byte buffer, output files and directories live in a small
// table, message boxes take scripted answers, and faults can be injected as in the runner.
//
// Every file or directory the core creates must lie below the destination and be made of
// plain Windows names (no device names, no reserved characters, no trailing dots or spaces);
// paths of 260 characters or more fail as on Windows. A violation is reported through memoryViolation, which
// aborts the process: under a fuzzer that is a finding, in a test a crash.
#pragma once
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

struct MemoryNode {
  bool directory = false;
  uint32_t attributes = 0x80;  // Win32 attribute bits as last set
  uint64_t size = 0;           // bytes written (files)
  std::vector<uint8_t> data;   // the first kMemoryKeptBytes of them
  bool open = false;           // an output handle is open on it
  bool timeSet = false;        // sysSetFileTimeDos succeeded on it
};

constexpr uint64_t kMemoryKeptBytes = 4 << 20;

struct MemoryPlatform {
  std::vector<uint8_t> module;  // the program file
  std::string modulePath = "Z:\\WORK\\PAKET.EXE";
  std::string destination = "Z:\\WORK\\OUT";  // everything created must lie below this
  std::map<std::string, MemoryNode> nodes;    // by upper-case full path, no trailing '\'
  std::string currentDirectory = "Z:\\WORK";

  std::vector<char> answers;  // 'y', 'n', 'c' for the questions, in order
  size_t nextAnswer = 0;
  char defaultAnswer = 'n';        // once the script is used up
  std::vector<std::string> boxes;  // "CAPTION: TEXT" of every box, Windows-1252

  // Faults, as the runner's test options; negative means none.
  int64_t writeBudget = -1;  // bytes all output files may take before writes fail
  bool failClose = false;
  bool failSetAttributes = false;
  int64_t freeBytes = -1;     // free space of the drive; default: 1 GB
  int cancelAtDispatch = -1;  // confirm "Abbrechen" at this dispatch
  int dispatches = 0;
  uint32_t ticks = 0;  // the clock, one step per reading

  int openFiles = 0;          // handles handed out and not yet closed
  int liveBlocks = 0;         // blocks from sysAllocate not yet released
  uint64_t totalWritten = 0;  // bytes written to all output files
};

extern MemoryPlatform memoryPlatform;

// A fresh platform: nothing created yet, the directory Z:\WORK exists, Z:\WORK\OUT does not.
void resetMemoryPlatform();
// The run state and DestinationPath for a run into memoryPlatform.destination.
void prepareMemoryRun();
// The node at the Windows path, or 0.
MemoryNode* memoryNode(const std::string& path);
// Upper-case key of a Windows path, without a trailing backslash.
std::string memoryKey(const std::string& path);
// A handle on which writes go nowhere but count (for driving decoders directly).
void* memorySinkHandle();
// A handle reading from memoryPlatform.module.
void* memoryModuleHandle();

// Reports through memoryViolation unless path lies below the destination and every component
// of it is a plain Windows name.
void checkCreatedPath(const std::string& path);

[[noreturn]] void memoryViolation(const char* what, const std::string& path);
