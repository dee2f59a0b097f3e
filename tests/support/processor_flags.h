// The processor's feature flags as Linux lists them ("sse2", "pclmulqdq", ...): what the
// backends' own checks are held against.
#pragma once
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

inline std::set<std::string> processorFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.compare(0, 5, "flags") != 0) {
  }
  std::istringstream words(line);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}
