// The run flow around the driver that needs no window: the destination proposal and its
// confirmation, and the SETUP.EXE offer.
#pragma once
#include <stdint.h>

// The program a run offers to start: a member of this name (in any case) in any folder.
constexpr char kSetupName[] = "SETUP.EXE";
constexpr int32_t kSetupNameLength = sizeof(kSetupName) - 1;

// Appends the program file's base name to DestinationPath as a last directory level, unless
// that level already has the name.
void appendProgramName();
// Proposal: the current directory plus the program's base name, in DestinationPath.
void proposeDestination();
// Turns the typed text into the full DestinationPath with its trailing backslash; 1 if
// accepted, else 0 after "Der Pfad ist nicht korrekt.".
int confirmDestination(const char* text);
// The directory to start setupPath in: its directory, without the trailing backslash unless it
// is a drive root. directory holds kPathCapacity bytes.
void setupWorkingDirectory(const char* setupPath, char* directory);
// Offers to start setupPath after a good run and frees it.
void offerSetupLaunch();
