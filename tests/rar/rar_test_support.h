// Helpers of the RAR tests: the stub to put in front of an archive, archives from the writer,
// and runs of the host rarsfx over the result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "tools/rarpack/rar_writer.h"
#include "test_support.h"

// A stand-in for the Windows stub: an MS-DOS header with "RSFX" at offset 28, filler bytes, and
// a fix-up word that makes the self-check pass when an archive follows directly. Its length is
// a multiple of 4 and its bytes never contain the archive marker.
std::vector<uint8_t> standInRarStub(size_t size = 2048);
// build/win32/rarsfx.exe if it has been built, else the stand-in.
std::vector<uint8_t> rarStub();

// A member of the writer with the given name and contents (stored unless method is given).
RarMember fileMember(const std::string& name, const std::vector<uint8_t>& data, char method = '0');
RarMember directoryMember(const std::string& name);
// The archive of members (marker and main header first); fails the test if a member is refused.
std::vector<uint8_t> writeArchive(const std::vector<RarMember>& members, bool solid = false);

struct SfxRun {
  int exitCode;                    // of build/host/rarsfx
  std::vector<std::string> boxes;  // every message box, "CAPTION: TEXT" in UTF-8
  std::string destination;         // where it unpacked
};

// Writes stub + archive as dir/paket.exe and runs build/host/rarsfx on it into dir/out, with the
// scripted answers ("y,n,c"). Without a stub the archive alone is the program file.
SfxRun runRarSfx(const TempDir& dir, const std::vector<uint8_t>& archive, const std::string& answers = "",
                 bool withStub = true);
// Runs build/host/rarsfx on an existing self-extractor file, with further runner options.
SfxRun runSfxFile(const std::string& sfxPath, const std::string& destination, const std::string& answers = "",
                  const std::vector<std::string>& options = {});

// Message box lines as the runner prints them.
std::string errorBox(const std::string& text);    // "Fehler: text"
std::string warningBox(const std::string& text);  // "Warnung: text"

// The modification time of path, seconds since 1970.
int64_t modificationTime(const std::string& path);
// The local time of an MS-DOS date and time, seconds since 1970.
int64_t dosToUnix(uint16_t dosDate, uint16_t dosTime);
