// The folders and files given on the command line, as members in archive order, with every
// name that would not arrive unchanged on Windows. The members are LHA members; the RAR packer
// takes the same records (storedPath then holds Windows-1252 bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lha_writer.h"
#include "name_check.h"

struct SourceProblem {
  std::string path;  // the file system path concerned
  std::string reason;
  bool fatal;  // also with --accept-renames the member cannot be packed
};

struct SourceSet {
  LhaArchive archive;                 // members in archive order
  std::vector<uint64_t> memberBytes;  // unpacked size of each member
  std::vector<SourceProblem> problems;
  int files = 0;
  int directories = 0;
  uint64_t totalBytes = 0;
};

// A folder adds its contents at the top of the archive (the stub unpacks into a folder named
// after the program already); a file adds itself under its own name.
// code: the code page names are stored in (code page 850 for LHA, Windows-1252 for RAR).
void collectSources(const std::vector<std::string>& paths, const LhaMemberOptions& options, NameCode code,
                    SourceSet& set);
