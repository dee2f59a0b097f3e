// Signing a finished self-extractor with osslsigncode (Authenticode, SHA-256), checking a
// signature's integrity, and where the archive of a signed file ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SigningOptions {
  std::string certificate;  // --sign-cert, PEM or DER
  std::string key;          // --sign-key, PEM or DER
  std::string pkcs12;       // --sign-pkcs12, in place of both
  std::string passFile;     // --sign-pass-file: the password of the key or the PKCS#12 file
  bool requested() const { return !certificate.empty() || !key.empty() || !pkcs12.empty(); }
};

// Empty when the options can be used (a complete set of files, the signing tool on PATH);
// otherwise what is wrong.
std::string signingProblem(const SigningOptions& options);

// Signs the file at path in place, through signedCopyOf(path). False with the tool's complaint
// in *error; path is then unchanged and the copy removed.
bool signFile(const SigningOptions& options, const std::string& path, std::string* error);

// Where the signed copy of path is written before it replaces path.
std::string signedCopyOf(const std::string& path);

// What a file's signature says about its content. Integrity only: whether the hash the
// signature carries is the file's hash, not whether its certificate is trusted.
struct SignatureCheck {
  bool present = false;  // the file carries a certificate table
  bool intact = false;   // osslsigncode computes the hash the signature carries
  std::string summary;   // one line for the user
};
SignatureCheck checkSignature(const std::string& path, const std::vector<uint8_t>& data);

// The stubs' rule for the archive's end: where a certificate table begins that ends exactly at
// the end of data (else data.size()); *padding receives how many zero bytes, up to 7, precede it.
size_t archiveEndOf(const std::vector<uint8_t>& data, size_t* padding);
