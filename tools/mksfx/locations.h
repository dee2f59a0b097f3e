// Where mksfx finds the stubs and the Linux runners: next to itself, in the build tree
// (build/host/mksfx with build/win32/*.exe) or in an installed prefix (PREFIX/bin/mksfx with
// PREFIX/share/wendrel-sfx/*.exe).
#pragma once
#include <string>

// The stub file lhasfx.exe or rarsfx.exe; from stubDir when it is not empty. Empty if missing.
std::string findStub(const std::string& fileName, const std::string& stubDir);
// The runner lhasfx or rarsfx beside mksfx; empty if missing.
std::string findRunner(const std::string& name);
