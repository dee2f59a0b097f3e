// Data of the format 2.0 tests: sound-like and image-like bytes for multimedia blocks, and
// archives of format 2.0 members run through build/host/rarsfx.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rar/rar_test_support.h"

// Interleaved little-endian 16-bit stereo: two slow tones with a little noise.
std::vector<uint8_t> stereo16(size_t frames, uint32_t seed);
// Interleaved 8-bit stereo around 128.
std::vector<uint8_t> stereo8(size_t frames, uint32_t seed);
// 24-bit pixels of smooth gradients, row after row.
std::vector<uint8_t> image24(size_t width, size_t height, uint32_t seed);

// A format 2.0 member compressed with method (1..5) and the multimedia choice.
RarMember member20(const std::string& name, const std::vector<uint8_t>& data, int method = 3,
                   int multimedia = kMultimediaAuto, bool continueSolid = true);

// Runs the archive of members behind the stub; expects a clean run (no box, exit code 0) and
// every file back byte for byte.
void expectRoundTrip(const std::vector<RarMember>& members, bool solid);
// The same for an archive already written of those members (directories are not compared).
void expectArchiveRoundTrip(const std::vector<uint8_t>& archive, const std::vector<RarMember>& members);

// The packed size of the member named name in archive (from its file header).
size_t packedSizeOf(const std::vector<uint8_t>& archive, const std::string& name);
