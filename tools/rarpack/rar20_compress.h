// Settings of the format 2.0 compressor beyond CompressRequest (rar_writer.h), and its entry
// for a whole run of solid members. Host only.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// When on, every member but an empty fresh one ends with a table block for the next member,
// which only the decoder's end-of-member look-ahead reads (for an empty member it is all of its
// packed data): a block of the other kind (multimedia after normal, normal after multimedia)
// with fixed lengths. Off by default; tests use it.
void setRar20TrailingTables(bool on);

// Threads the compressor uses (0, the default: one per processor). The output is the same for
// every count.
void setRar20Threads(int threads);
// Bytes parsed as one independent piece (0, the default: the compressor's own choice, 1 MB).
// Tests make it small to cross piece boundaries in little data.
void setRar20ChunkBytes(size_t bytes);

// One member of a run.
struct Rar20RunMember {
  const uint8_t* data;
  size_t size;     // at least 1
  int multimedia;  // kMultimediaAuto, kMultimediaOff or 1..4 channels
};

// Packs members that form one stream: the first starts fresh or continues the compressor's
// state as compressRar20 would, every later one continues (flag 0x10). packed receives each
// member's packed data; progress (may be null) counts the bytes parsed. Afterwards the state is
// that of the last member, for a following compressRar20 call.
bool compressRar20Run(const std::vector<Rar20RunMember>& members, int method, bool continueSolid,
                      std::vector<std::vector<uint8_t>>& packed, std::atomic<uint64_t>* progress,
                      std::string& error);

// Packs members that each start fresh (no flag 0x10), in parallel. Afterwards the state is that
// of the last member.
bool compressRar20Fresh(const std::vector<Rar20RunMember>& members, int method,
                        std::vector<std::vector<uint8_t>>& packed, std::atomic<uint64_t>* progress);
