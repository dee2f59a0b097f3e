// TEMPORARY stand-in until the format 2.0 compressor lands.
#include "rar_writer.h"

bool compressRar20(const CompressRequest&, std::vector<uint8_t>&, std::string& error) {
  error = "format 2.0 compression is not available";
  return false;
}
