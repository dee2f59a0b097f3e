// The folders and files given on the command line, as LHA members in archive order, with every
// name that would not arrive unchanged on Windows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lha_writer.h"

struct SourceProblem {
  std::string path;    // the file system path concerned
  std::string reason;
  bool fatal;          // also with --accept-renames the member cannot be packed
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
void collectSources(const std::vector<std::string>& paths, const LhaMemberOptions& options, SourceSet& set);
