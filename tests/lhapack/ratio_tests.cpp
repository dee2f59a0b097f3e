// lh5 and lh6 against deflate at level 6 (what gzip -6 does) with the same window: 8 KB for
// lh5, 32 KB for lh6. The text is this project's own sources and a generated text.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lha_writer.h"
#include "test_support.h"

namespace {

// Negative window bits select raw deflate without the zlib header and checksum, so bare compressed
// data is compared with the bare output of packLhaData. deflateBound makes the buffer large enough
// for a single call, which is why Z_FINISH must answer Z_STREAM_END.
size_t deflatedSize(const std::vector<uint8_t>& data, int windowBits) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// The source files (.cpp, .h, .md, .txt) below the tree's code folders, in name order.
std::vector<uint8_t> sourceText(size_t limit) {
  std::vector<std::string> files;
  // A std::function and not auto, because the lambda calls itself for subfolders.
  std::function<void(const std::string&)> walk = [&](const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Skips hidden entries and also . and .., which would otherwise make the walk recurse
      // without end.
      if (name[0] == '.') continue;
      std::string path = dir + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        walk(path);
        continue;
      }
      for (const char* ext : {".cpp", ".h", ".md", ".txt"}) {
        // The size test keeps the subtraction below from wrapping on names shorter than the
        // extension.
        if (name.size() > strlen(ext) &&
            name.compare(name.size() - strlen(ext), std::string::npos, ext) == 0) {
          files.push_back(path);
        }
      }
    }
    closedir(d);
  };
  for (const char* dir : {"shell", "lha", "rar", "rardec", "platform", "tools", "tests"}) {
    walk(envPath("SFX_SOURCE") + "/" + dir);
  }
  // readdir gives no fixed order; sorting makes the text, and with it the sizes, independent of
  // the file system.
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> text;
  for (const std::string& f : files) {
    std::vector<uint8_t> b = readFile(f);
    text.insert(text.end(), b.begin(), b.end());
    // Stops after the file that reaches the limit; the resize below cuts the surplus.
    if (text.size() >= limit) break;
  }
  text.resize(std::min(text.size(), limit));
  return text;
}

TEST(CompressionRatio, AtLeastAsGoodAsDeflate6WithTheSameWindow) {
  std::vector<uint8_t> source = sourceText(1500000);
  // Guards against a wrong SFX_SOURCE, with which the comparison would run on almost nothing.
  ASSERT_GT(source.size(), 200000u) << "too little source text found";
  for (const std::vector<uint8_t>& text : {source, textBytes(1000000, 31)}) {
    for (LhaMethod method : {LhaMethod::Lh5, LhaMethod::Lh6}) {
      LhaMemberOptions o;
      o.method = method;
      std::vector<uint8_t> packed;
      auto start = std::chrono::steady_clock::now();
      packLhaData(text, o, packed);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Window bits 13 give 8,192 bytes and 15 give 32,768.
      size_t deflated = deflatedSize(text, method == LhaMethod::Lh5 ? 13 : 15);
      // The speed is only printed; just the sizes are checked.
      std::printf("%s: %zu bytes -> %zu (deflate -6 with the same window: %zu), %.1f MB/s on one thread\n",
                  lhaMethodName(method), text.size(), packed.size(), deflated, text.size() / seconds / 1e6);
      EXPECT_LE(packed.size(), deflated) << lhaMethodName(method);
    }
  }
}

}  // namespace
