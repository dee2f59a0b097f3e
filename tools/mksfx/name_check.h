// Whether a file name arrives on Windows exactly as it is on this machine once the LHA stub has
// converted it from code page 850 and cleaned it.
#pragma once
#include <string>

struct NameCheck {
  std::string cp850;     // the name as stored; empty when it has no code page 850 form
  std::string unpacked;  // the Windows-1252 name the stub creates from it
  std::string problem;   // why the unpacked name would differ; empty when it would not
  bool storable = true;  // false when the name cannot be stored at all
};

// One path component, UTF-8, as it comes from the file system.
NameCheck checkMemberName(const std::string& utf8Name);

// Whether Windows takes two names the stub creates for the same file (case-insensitive).
bool sameNameOnWindows(const NameCheck& a, const NameCheck& b);

// A stored member path for messages: separators ('\', '/' and, in LHA names, 0xFF) as '/',
// characters converted as the stub converts them, but not cleaned.
std::string displayPath(const std::string& stored, bool oemNames, bool lhaSeparators);

// What the stub makes of a stored member path, as UTF-8 with '/'; *cleaned tells whether its
// cleaning changed any component.
std::string unpackedPathOf(const std::string& stored, bool oemNames, bool lhaSeparators, bool* cleaned);
