// TEMPORARY stand-in until the format 1.5 compressor lands.
#include "rar_writer.h"

bool compressRar15(const CompressRequest&, std::vector<uint8_t>&, std::string& error) {
  error = "format 1.5 compression is not available";
  return false;
}
