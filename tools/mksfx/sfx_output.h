// Writing a self-extractor so that OUTPUT only ever appears verified: the bytes go to a
// temporary file beside it, the runner checks that file, and only then is it renamed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "signing.h"
#include "verify.h"

struct Expected {
  int files;      // files the stub must unpack
  int64_t bytes;  // and their bytes
};

// A run of bytes of the output file.
struct Piece {
  const uint8_t* bytes;
  size_t count;
};

// Writes the pieces one after the other and, with signing, signs the result. False with a
// message in *error when writing or signing fails, the runner finds a fault, its counts differ
// from expected, or the signature does not match; the output is then not left behind. v
// receives the runner's findings.
bool writeVerified(const std::string& output, const std::vector<Piece>& pieces, const std::string& runner,
                   const Expected& expected, Verification& v, std::string* error,
                   const SigningOptions* signing = nullptr);
