// Packing the collected members into one LHA archive, with a progress line on a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "source_tree.h"

// Appends the archive (every member, then the end mark) to out. showProgress draws a line on
// standard error while the members are packed. False with a message when a file cannot be read
// or a header cannot hold a member.
bool packSources(const SourceSet& set, bool showProgress, std::vector<uint8_t>& out, std::string* error);

// The progress line: bytes packed of total, members finished of count (no line end).
void drawProgress(uint64_t done, uint64_t total, size_t members, size_t count);
