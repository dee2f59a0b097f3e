// Helpers shared by the host tests: running programs, temporary folders, files.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

struct ProcessResult {
  int exitCode;        // exit status, or -1 if the program did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs program with arguments (no shell) in directory (or the current one if empty).
ProcessResult runProgram(const std::vector<std::string>& arguments, const std::string& directory = "",
                         int timeoutSeconds = 120);

// A fresh folder below the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string envPath(const char* name);             // value of an SFX_* variable set by CTest
std::string hostProgram(const std::string& name);  // SFX_HOST_BIN/name
std::string winStub(const std::string& name);      // SFX_WIN_BIN/name
std::string realWorldDir();                        // SFX_REALWORLD

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& data);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// Every regular file below root, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::string& root);
// Deterministic pseudo-random bytes.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed);
// Text-like bytes: words from a small vocabulary with line breaks.
std::vector<uint8_t> textBytes(size_t count, uint32_t seed);

// The attribute word that the runner keeps beside a file as Wine does: the value of the extended
// attribute user.DOSATTRIB ("0x22"), empty when there is none; and setting it (empty removes).
std::string dosAttributeText(const std::string& path);
void setDosAttributeText(const std::string& path, const std::string& text);
