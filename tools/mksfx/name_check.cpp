// Name checks against the stub's own cleaning code: the component is stored in code page 850,
// converted and cleaned exactly as the stub does it, and compared with its Windows-1252 form.
#include "name_check.h"

#include <cstdio>
#include <vector>

#include "lha_writer.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "shell/output_path.h"

namespace {

// The stub's result for one component of raw bytes.
std::string cleanedByStub(const std::string& stored, bool oemNames) {
  std::vector<char> target(stored.size() + 8);  // room for "NONAME" or a leading '_'
  int32_t length =
      sanitizeComponent(stored.data(), static_cast<int32_t>(stored.size()), target.data(), oemNames ? 1 : 0);
  return std::string(target.data(), static_cast<size_t>(length));
}

std::string plainConversion(const std::string& stored, bool oemNames) {
  std::string converted = stored;
  if (oemNames && !converted.empty()) sysOemToAnsi(&converted[0], static_cast<int32_t>(converted.size()));
  return converted;
}

// The first ASCII byte Windows names cannot hold, or -1.
int forbiddenByte(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x80 && !isNameCharAllowed(c)) return c;
  }
  return -1;
}

std::string shown(int byte) {
  char text[16];
  if (byte < 0x20)
    std::snprintf(text, sizeof text, "\\x%02X", byte);
  else
    std::snprintf(text, sizeof text, "'%c'", byte);
  return text;
}

// The Windows-1252 bytes of a UTF-8 name; false when a character has none.
bool utf8ToWindows1252(const std::string& utf8, std::string* ansi) {
  *ansi = utf8ToAnsi(utf8);
  return ansiToUtf8(*ansi) == utf8;
}

}  // namespace

NameCheck checkMemberName(const std::string& utf8Name, NameCode code) {
  NameCheck check;
  bool oem = code == NameCode::Cp850;
  int bad = forbiddenByte(utf8Name);
  if (bad >= 0) {
    check.problem = "contains the character " + shown(bad) + ", which Windows file names cannot hold";
    check.storable = bad != '\\';
  }
  if (oem ? !utf8ToCp850(utf8Name, &check.stored) : !utf8ToWindows1252(utf8Name, &check.stored)) {
    check.stored.clear();
    check.storable = false;
    if (check.problem.empty()) {
      check.problem = oem ? "has characters that the DOS code page 850 cannot hold"
                          : "has characters without a Windows-1252 form";
    }
    return check;
  }
  check.unpacked = cleanedByStub(check.stored, oem);
  if (!check.problem.empty()) return check;
  // Every character of code page 850 has a Unicode form; '?' only stands for the missing ones.
  std::string ansi = utf8ToAnsi(utf8Name);
  if (ansi.find('?') != std::string::npos) {
    check.problem = "has characters without a Windows-1252 form; it would be unpacked as '" +
                    ansiToUtf8(check.unpacked) + "'";
    return check;
  }
  char last = utf8Name.empty() ? 0 : utf8Name.back();
  if (last == '.' || last == ' ') {
    check.problem = "ends with a dot or a space, which Windows drops";
    return check;
  }
  if (check.unpacked == "_" + ansi) {
    check.problem =
        "is a device name on Windows; it would be unpacked as '" + ansiToUtf8(check.unpacked) + "'";
  } else if (check.unpacked != ansi) {
    check.problem = "would be unpacked as '" + ansiToUtf8(check.unpacked) + "'";
  }
  return check;
}

// The components of a stored path, split where the stub's driver splits it.
std::vector<std::string> componentsOf(const std::string& stored, bool lhaSeparators) {
  std::vector<std::string> parts(1);
  for (char c : stored) {
    bool separator = c == '/' || c == '\\' || (lhaSeparators && static_cast<unsigned char>(c) == 0xFF);
    if (separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();  // a directory's own separator
  return parts;
}

std::string displayPath(const std::string& stored, bool oemNames, bool lhaSeparators) {
  std::string path;
  for (const std::string& part : componentsOf(stored, lhaSeparators)) {
    path += (path.empty() ? "" : "/") + ansiToUtf8(plainConversion(part, oemNames));
  }
  return path;
}

std::string unpackedPathOf(const std::string& stored, bool oemNames, bool lhaSeparators, bool* cleaned) {
  std::string path;
  *cleaned = false;
  for (const std::string& part : componentsOf(stored, lhaSeparators)) {
    std::string unpacked = cleanedByStub(part, oemNames);
    if (unpacked != plainConversion(part, oemNames)) *cleaned = true;
    path += (path.empty() ? "" : "/") + ansiToUtf8(unpacked);
  }
  return path;
}

bool sameNameOnWindows(const NameCheck& a, const NameCheck& b) {
  if (a.stored.empty() || b.stored.empty()) return false;  // not stored at all
  return sysEqualIgnoringCase(a.unpacked.c_str(), b.unpacked.c_str()) != 0;
}

namespace {

// For every byte the first byte that compares equal to it ignoring case; the comparison goes
// byte by byte, so equal names are those whose bytes map alike.
struct CaseClasses {
  char first[256];
};

CaseClasses caseClasses() {
  CaseClasses c;
  c.first[0] = 0;
  for (int b = 1; b < 256; b++) {
    const char one[2] = {static_cast<char>(b), 0};
    int a = 1;
    for (;; a++) {
      const char other[2] = {static_cast<char>(a), 0};
      if (sysEqualIgnoringCase(one, other)) break;
    }
    c.first[b] = static_cast<char>(a);
  }
  return c;
}

}  // namespace

std::string windowsNameKey(const NameCheck& name) {
  static const CaseClasses classes = caseClasses();
  if (name.stored.empty()) return std::string();
  std::string key = name.unpacked;
  for (char& ch : key) ch = classes.first[static_cast<unsigned char>(ch)];
  return key;
}
