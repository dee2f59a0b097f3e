// A tiny archive format for testing the generic shell. Records follow each other from offset 0:
//   kind (1 byte: 'F' file, 'D' directory, 'B' file whose decoding fails, 'H' bad header)
//   name length (1 byte), name ('/' separators), size (4 bytes, little-endian), size data bytes.
// A zero kind byte or the end of the file ends the archive.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

struct FakeMember {
  char kind;
  std::string name;
  std::string data;
};

std::vector<uint8_t> fakeArchive(const std::vector<FakeMember>& members);

// How often the format's steps ran.
struct FakeFormatCounters {
  int headersRead;
  int decoded;
};
extern FakeFormatCounters fakeCounters;
