// Runs a fuzz target's LLVMFuzzerTestOneInput once on every file given, or on every file of
// the directories given: the kept regression inputs and the seeds, in the ordinary builds.
// With SFX_REPLAY_VERBOSE set it prints the message boxes of each input.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void collect(const std::string& path, std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) collect(path + "/" + n, files);
}

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], files);
  bool verbose = getenv("SFX_REPLAY_VERBOSE") != nullptr;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (verbose) fprintf(stderr, "%s\n", f.c_str());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    if (verbose) {
      for (const std::string& b : memoryPlatform.boxes) fprintf(stderr, "  %s\n", b.c_str());
    }
  }
  printf("%zu inputs replayed\n", files.size());
  return 0;
}
