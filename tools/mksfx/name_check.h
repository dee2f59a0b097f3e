// Whether a file name arrives on Windows exactly as it is on this machine once the stub has
// converted it from the archive's code page and cleaned it: LHA names are stored in the DOS code
// page 850, RAR names (host system Win32) in Windows-1252, which the stub takes unconverted.
#pragma once
#include <string>

struct NameCheck {
  std::string stored;    // the name as stored; empty when the code page has no form of it
  std::string unpacked;  // the Windows-1252 name the stub creates from it
  std::string problem;   // why the unpacked name would differ; empty when it would not
  bool storable = true;  // false when the name cannot be stored at all
};

enum class NameCode { Cp850, Windows1252 };

// One path component, UTF-8, as it comes from the file system.
NameCheck checkMemberName(const std::string& utf8Name, NameCode code = NameCode::Cp850);

// Whether Windows takes two names the stub creates for the same file (case-insensitive).
bool sameNameOnWindows(const NameCheck& a, const NameCheck& b);
// A key equal for two names exactly when sameNameOnWindows holds for them (each byte replaced by
// the first byte Windows takes as the same letter); empty for a name that is not stored.
std::string windowsNameKey(const NameCheck& name);

// A stored member path for messages: separators ('\', '/' and, in LHA names, 0xFF) as '/',
// characters converted as the stub converts them, but not cleaned.
std::string displayPath(const std::string& stored, bool oemNames, bool lhaSeparators);

// What the stub makes of a stored member path, as UTF-8 with '/'; *cleaned tells whether its
// cleaning changed any component.
std::string unpackedPathOf(const std::string& stored, bool oemNames, bool lhaSeparators, bool* cleaned);
