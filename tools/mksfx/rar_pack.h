// Packing the collected members into one RAR archive (format 2.0 or 1.5, solid or not), with a
// progress line on a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "source_tree.h"

struct RarPackOptions {
  int version = 20;  // 20 or 15
  int method = 3;    // 1..5
  bool solid = true;
};

// The method packed when none is given: the best that still packs at least 8 MB/s here.
constexpr int kDefaultRarMethod = 3;

// Appends the archive (marker, main header, every member) to out. The set's stored paths must
// be Windows-1252 (collectSources with NameCode::Windows1252). False with a message when a
// file cannot be read or a member cannot be packed.
bool packSourcesRar(const SourceSet& set, const RarPackOptions& options, bool showProgress,
                    std::vector<uint8_t>& out, std::string* error);
