// A Wine session for the tests: an X server of its own (Xvfb), a fresh 32-bit Wine prefix
// under the build tree with the German locale, and runs of the Windows test driver in it.
#pragma once
#include <string>
#include <vector>

// Starts Xvfb, creates the prefix and proves that a window can be shown; the first call does
// it, later calls return its result at once. The session ends when the test program does.
// Empty on success, else why this machine cannot show Windows programs (tests skip then: the
// failure lies outside the programs under test).
std::string startWineSession();

struct DriverRun {
  std::vector<std::string> events;  // the driver's lines without "exit"
  int exitCode = -1;                // the program's exit code, -1 if none was reported
  std::string log;                  // the whole log, for failure messages
};

// Runs build/win32/sfxdriver.exe on program (a file in directory) with the steps.
DriverRun runDriver(const std::string& directory, const std::string& program,
                    const std::vector<std::string>& steps);

// The attribute letters that Wine's attrib shows for the file or folder at a Linux path, in its
// order without the spaces ("A", "AH", "ASH", "AR"); "?" when it printed no line for the path.
std::string wineAttributes(const std::string& linuxPath);

// "Z:" and the path with backslashes: where Wine sees a Linux path.
std::string windowsPath(const std::string& linuxPath);
// The Windows-1252 bytes of a UTF-8 text made of Latin-1 characters.
std::string ansi(const std::string& utf8);
