// The writer's pieces on their own: checksums, header bytes, code lengths, name conversion,
// and every method read back by the reference reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crc16.h"
#include "huffman_code.h"
#include "lha_writer.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

// Checks the writer from its smallest pieces up to whole archives. Header tests build bytes with
// headerOf, read fixed offsets low byte first with le16 and le32, and follow the extension chain
// with extensionsOf and headerCrcMatches. Round-trip tests pack generated samples and require the
// reference reader to return the same bytes. The tests share no data, but DosTime changes the
// process time zone and has to put it back, and CodePage850 needs a shell with iconv.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The DOS and Unix times are deliberately unrelated values, so a header that stores the wrong one
// for its level fails the comparison.
LhaMember memberNamed(const std::string& path, int level) {
  LhaMember m;
  m.storedPath = path;
  m.dosTime = 0x5A8B6C2D;
  m.unixTime = 0x61D0A0B4;
  m.attribute = 0x21;
  m.options.level = level;
  return m;
}

// The default sizes and the CRC 0xBEEF have differing bytes, so swapped bytes or exchanged fields
// show up. Directories are always built with method lhd.
std::vector<uint8_t> headerOf(const LhaMember& m, uint32_t packed = 0x1234, uint32_t unpacked = 0x56789) {
  std::vector<uint8_t> h;
  std::string error;
  EXPECT_TRUE(buildLhaHeader(m, m.isDirectory ? "lhd" : "lh5", packed, unpacked, 0xBEEF, h, &error)) << error;
  return h;
}

// Walks a level-1 or level-2 extended header chain from offset o: type -> data.
std::multimap<int, std::string> extensionsOf(const std::vector<uint8_t>& h, size_t o) {
  // An extension's size counts its own two size bytes, the type byte and the data, so the data is
  // e - 3 bytes long and the next size field sits at o + e. For "x.txt" e is 8. A size of 0 ends
  // the chain.
  std::multimap<int, std::string> found;
  for (uint32_t e = le16(h, o); e != 0; e = le16(h, o)) {
    found.emplace(h[o + 2], std::string(h.begin() + o + 3, h.begin() + o + e));
    o += e;
  }
  return found;
}

// The header CRC of a level-1/2 header: the CRC-16 of the header with the CRC field as 0.
bool headerCrcMatches(std::vector<uint8_t> h, size_t o) {
  // The vector is taken by value, so clearing the CRC field leaves the caller's header as it was.
  // The field has to be zero before summing because the CRC covers the extension that holds it.
  for (uint32_t e = le16(h, o); e != 0; e = le16(h, o)) {
    if (h[o + 2] == 0x00) {
      uint32_t stored = le16(h, o + 3);
      h[o + 3] = h[o + 4] = 0;
      return referenceCrc16(h) == stored;
    }
    o += e;
  }
  // A chain without a type 0x00 extension counts as a mismatch, so a missing header CRC fails the
  // test too.
  return false;
}

TEST(Crc16, KnownValues) {
  const std::string check = "123456789";
  EXPECT_EQ(updateCrc16(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xBB3D);
  EXPECT_EQ(updateCrc16(0, nullptr, 0), 0);
  std::vector<uint8_t> data = randomBytes(100000, 7);
  // Feeding the first result in as the start value must equal one pass over all the data; this is
  // what lets a CRC be taken piece by piece.
  uint16_t split = updateCrc16(updateCrc16(0, data.data(), 333), data.data() + 333, data.size() - 333);
  EXPECT_EQ(split, referenceCrc16(data));
}

TEST(Headers, Level0FieldByField) {
  LhaMember m = memberNamed("DIR/SUB/FILE.TXT", 0);
  std::vector<uint8_t> h = headerOf(m);
  const std::string name = "DIR\\SUB\\FILE.TXT";
  // The name has 16 characters, so the header is 40 bytes long and its size byte holds 38. The two
  // bytes not counted are the size byte and the checksum.
  ASSERT_EQ(h.size(), 24 + name.size());
  EXPECT_EQ(h[0], 22 + name.size());  // S counts from offset 2
  uint32_t sum = 0;
  // The checksum starts at offset 2, after the size and itself, and keeps only the low 8 bits of
  // the sum.
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  EXPECT_EQ(h[1], sum & 0xFF);
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lh5-");
  EXPECT_EQ(le32(h, 7), 0x1234u);
  EXPECT_EQ(le32(h, 11), 0x56789u);
  EXPECT_EQ(le32(h, 15), 0x5A8B6C2Du);
  EXPECT_EQ(h[19], 0x21);
  EXPECT_EQ(h[20], 0);
  EXPECT_EQ(h[21], name.size());
  EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 22 + name.size()), name);
  EXPECT_EQ(le16(h, 22 + name.size()), 0xBEEFu);

  m.options.dataCrc = false;  // S - N = 20: no data CRC
  h = headerOf(m);
  EXPECT_EQ(h[0], 20 + name.size());
  EXPECT_EQ(h.size(), 22 + name.size());

  LhaMember dir = memberNamed("DIR/SUB", 0);
  dir.isDirectory = true;
  h = headerOf(dir, 0, 0);
  // A directory at level 0 has no extension for its path, so the path goes into the name field
  // with a closing backslash, which makes h[21] 8 here.
  EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 22 + h[21]), "DIR\\SUB\\");
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lhd-");
}

TEST(Headers, Level1FieldByField) {
  LhaMember m = memberNamed("a/b/x.txt", 1);
  std::vector<uint8_t> h = headerOf(m);
  // Here s is 30 and the base header fills bytes 0 to 31. Its last two bytes are the size of the
  // first extension, so the chain starts at offset s itself.
  size_t s = h[0];
  ASSERT_EQ(s, 25 + 5u);  // name in the base header
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[21], 5);
  EXPECT_EQ(std::string(h.begin() + 22, h.begin() + 27), "x.txt");
  EXPECT_EQ(le16(h, 27), 0xBEEFu);
  EXPECT_EQ(h[29], 'M');
  uint32_t sum = 0;
  // Only the base header is summed; the extensions behind it are covered by the header CRC
  // instead.
  for (size_t i = 2; i < s + 2; ++i) sum += h[i];
  EXPECT_EQ(h[1], sum & 0xFF);
  auto ext = extensionsOf(h, s);
  ASSERT_EQ(ext.count(0x02), 1u);
  // Path parts each end in 0xFF instead of a slash. The literal is split because b is a hex digit
  // and would otherwise be read as part of the escape.
  EXPECT_EQ(ext.find(0x02)->second,
            "a\xFF"
            "b\xFF");
  ASSERT_EQ(ext.count(0x40), 1u);
  EXPECT_EQ(static_cast<uint8_t>(ext.find(0x40)->second[0]), 0x21);
  EXPECT_EQ(ext.count(0x01), 0u);
  // At level 1 the packed size field also counts the extensions, so a reader can step from the end
  // of the base header straight to the next member.
  uint32_t extensionBytes = static_cast<uint32_t>(h.size() - (s + 2));
  EXPECT_EQ(le32(h, 7), 0x1234u + extensionBytes);  // skip size
  EXPECT_TRUE(headerCrcMatches(h, s));

  m.options.nameInExtension = true;
  h = headerOf(m);
  EXPECT_EQ(h[21], 0);
  ext = extensionsOf(h, h[0]);
  ASSERT_EQ(ext.count(0x01), 1u);
  EXPECT_EQ(ext.find(0x01)->second, "x.txt");
  EXPECT_TRUE(headerCrcMatches(h, h[0]));

  m.options.damageHeaderCrc = true;
  // The options differ from the previous header only in the damage flag, so that header's h[0]
  // still gives the start of the chain.
  EXPECT_FALSE(headerCrcMatches(headerOf(m), h[0]));
}

TEST(Headers, Level2FieldByField) {
  LhaMember m = memberNamed("a/x.txt", 2);
  std::vector<uint8_t> h = headerOf(m);
  // Level 2 opens with a 16-bit size of the whole header, extensions included, where levels 0 and
  // 1 have a size byte and a checksum. The chain starts at the fixed offset 24.
  ASSERT_EQ(le16(h, 0), h.size());
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lh5-");
  EXPECT_EQ(le32(h, 7), 0x1234u);
  EXPECT_EQ(le32(h, 11), 0x56789u);
  EXPECT_EQ(le32(h, 15), 0x61D0A0B4u);  // Unix time
  EXPECT_EQ(h[20], 2);
  EXPECT_EQ(le16(h, 21), 0xBEEFu);
  EXPECT_EQ(h[23], 'M');
  auto ext = extensionsOf(h, 24);
  EXPECT_EQ(ext.count(0x00), 1u);
  EXPECT_EQ(ext.find(0x01)->second, "x.txt");
  EXPECT_EQ(ext.find(0x02)->second, "a\xFF");
  EXPECT_EQ(static_cast<uint8_t>(ext.find(0x40)->second[0]), 0x21);
  EXPECT_TRUE(headerCrcMatches(h, 24));

  // A total size with low byte 0 would read as the end mark: a padding byte follows the chain.
  for (size_t n = 1; n < 300; ++n) {
    // 299 consecutive name lengths are more than the 256 values of a low byte, so the sweep
    // reaches the total that needs padding. The size field and the header CRC must both take the
    // padding byte in.
    LhaMember longName = memberNamed(std::string(n, 'n'), 2);
    std::vector<uint8_t> lh = headerOf(longName);
    ASSERT_NE(lh[0], 0) << n;
    ASSERT_EQ(le16(lh, 0), lh.size());
    ASSERT_TRUE(headerCrcMatches(lh, 24)) << n;
  }
}

TEST(Headers, DirectoryEntriesCarryThePathAsDirectory) {
  for (int level = 1; level <= 2; ++level) {
    LhaMember d = memberNamed("a/b", level);
    d.isDirectory = true;
    d.attribute = 0x10;
    std::vector<uint8_t> h = headerOf(d, 0, 0);
    // Level 1 finds its chain through the size byte, level 2 at a fixed offset. Either way the
    // last path part also belongs to the directory extension, and there is no name extension.
    auto ext = extensionsOf(h, level == 1 ? h[0] : 24);
    EXPECT_EQ(ext.count(0x01), 0u);
    EXPECT_EQ(ext.find(0x02)->second,
              "a\xFF"
              "b\xFF");
    EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lhd-");
  }
}

TEST(Headers, TooLongNamesAreRefused) {
  std::vector<uint8_t> h;
  std::string error;
  // The level 0 size byte is 22 plus the name length and can't exceed 255. 233 characters give
  // exactly 255 and are accepted, while 234 would need 256.
  LhaMember m = memberNamed(std::string(234, 'n'), 0);
  EXPECT_FALSE(buildLhaHeader(m, "lh0", 0, 0, 0, h, &error));
  m.storedPath.resize(233);
  EXPECT_TRUE(buildLhaHeader(m, "lh0", 0, 0, 0, h, &error));
  // With the level 1 base of 25, 231 characters would make the size byte 256. Moving the name out
  // leaves a name length of 0 in the base header.
  m.storedPath = std::string(231, 'n');  // level 1 moves it to an extension
  m.options.level = 1;
  ASSERT_TRUE(buildLhaHeader(m, "lh0", 0, 0, 0, h, &error));
  EXPECT_EQ(h[21], 0);
}

// Kraft sum of the lengths in units of 2^-16.
uint64_t kraft(const std::vector<uint8_t>& lengths) {
  // A code of length l takes 2^(16 - l) of 65536 units, and unused symbols take none. Lengths 1,
  // 2, 2 give 32768 + 16384 + 16384 = 65536, a complete code; a larger sum could not be decoded.
  uint64_t k = 0;
  for (uint8_t l : lengths) {
    if (l) k += uint64_t(1) << (16 - l);
  }
  return k;
}

TEST(HuffmanLengths, LimitedCompleteAndOptimal) {
  // Fibonacci frequencies want a code as deep as there are symbols.
  std::vector<uint32_t> fib(30);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  std::vector<uint8_t> len(fib.size());
  buildLimitedLengths(fib.data(), static_cast<int>(fib.size()), 16, len.data());
  // Unlimited, 30 such symbols would reach length 29, so the limit has to bind. The longest code
  // must then be exactly 16 and the code still complete.
  EXPECT_EQ(*std::max_element(len.begin(), len.end()), 16);
  EXPECT_EQ(kraft(len), 1u << 16);
  for (size_t i = 1; i < fib.size(); ++i) EXPECT_LE(len[i], len[i - 1]);  // more frequent, not longer

  // Without a binding limit the result is an ordinary Huffman code: {1,1,2,4} -> cost 15.
  std::vector<uint32_t> f = {1, 1, 2, 4};
  std::vector<uint8_t> l(4);
  buildLimitedLengths(f.data(), 4, 16, l.data());
  EXPECT_EQ(std::vector<uint8_t>({3, 3, 2, 1}), l);
  // Four symbols at no more than 2 bits fit only if all of them take 2, since 4 * 2^-2 is exactly
  // 1.
  buildLimitedLengths(f.data(), 4, 2, l.data());  // limit 2: all length 2
  EXPECT_EQ(std::vector<uint8_t>({2, 2, 2, 2}), l);

  std::vector<uint32_t> one(19, 0), none(19, 0);
  one[7] = 5;
  std::vector<uint8_t> l19(19);
  // A single used symbol still gets a 1-bit code, which leaves half the code space empty, hence
  // 2^15 and not 2^16.
  buildLimitedLengths(one.data(), 19, 16, l19.data());
  EXPECT_EQ(l19[7], 1);
  EXPECT_EQ(kraft(l19), 1u << 15);
  // l19 still holds the length from the call before, so a sum of 0 also shows that old lengths are
  // overwritten when no symbol is used.
  buildLimitedLengths(none.data(), 19, 16, l19.data());
  EXPECT_EQ(kraft(l19), 0u);

  // A full 510-symbol alphabet with skewed counts stays within 16 and complete.
  std::vector<uint32_t> skew(510);
  // Twenty rare symbols sit beside counts of up to 2^23, a spread that pushes the rare ones
  // towards very long codes.
  for (size_t i = 0; i < skew.size(); ++i) skew[i] = i < 20 ? 1 : static_cast<uint32_t>(1u << (i % 24));
  std::vector<uint8_t> l510(510);
  buildLimitedLengths(skew.data(), 510, 16, l510.data());
  EXPECT_LE(*std::max_element(l510.begin(), l510.end()), 16);
  EXPECT_EQ(kraft(l510), 1u << 16);
}

TEST(HuffmanCodes, CanonicalOrder) {
  std::vector<uint8_t> lengths = {2, 1, 3, 3, 0};
  std::vector<uint16_t> codes(5);
  // Codes are given out by length, then by symbol number. Symbol 1 gets 0; adding one and shifting
  // gives 10 for symbol 0, and the same step gives 110 for symbol 2, followed by 111 for symbol 3.
  buildCanonicalCodes(lengths.data(), 5, codes.data());
  EXPECT_EQ(codes[1], 0b0);
  EXPECT_EQ(codes[0], 0b10);
  EXPECT_EQ(codes[2], 0b110);
  EXPECT_EQ(codes[3], 0b111);
}

TEST(CodePage850, AgreesWithIconv) {
  // Every non-ASCII character of code page 850 maps back to its byte; 0xFF (U+00A0) is a
  // separator and refused.
  for (int b = 0x80; b <= 0xFE; ++b) {
    char cmd[128];
    // The shell's printf turns the octal escape back into the raw byte, so 0x80 is sent to iconv
    // as \200.
    std::snprintf(cmd, sizeof cmd, "printf '\\%03o' | iconv -f CP850 -t UTF-8", b);
    FILE* p = popen(cmd, "r");
    ASSERT_NE(p, nullptr);
    char buf[16] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string converted;
    ASSERT_TRUE(utf8ToCp850(std::string(buf, n), &converted)) << b;
    // If iconv is not available the pipe delivers nothing, and the empty result fails here instead
    // of passing unnoticed.
    EXPECT_EQ(converted, std::string(1, static_cast<char>(b))) << b;
  }
  std::string out;
  // The letters become the single bytes 0x81, 0xE1 and 0x8E, while ASCII and the slash pass
  // through unchanged.
  EXPECT_TRUE(
      utf8ToCp850("Gr\xC3\xBC\xC3\x9F"
                  "e/\xC3\x84rger.txt",
                  &out));
  EXPECT_EQ(out,
            "Gr\x81\xE1"
            "e/\x8Erger.txt");
  EXPECT_FALSE(utf8ToCp850("\xE2\x82\xAC", &out));  // the euro sign is not in 850
  EXPECT_FALSE(
      utf8ToCp850("a\xC2\xA0"
                  "b",
                  &out));  // U+00A0 would be byte 0xFF
  // Level 0 stores the slash as a backslash, so a backslash inside a name would read back as a
  // separator.
  EXPECT_FALSE(utf8ToCp850("a\\b", &out));
  EXPECT_FALSE(utf8ToCp850("\xC3", &out));      // cut-off sequence
  // These two bytes spell the slash in a longer form than needed, which UTF-8 forbids.
  EXPECT_FALSE(utf8ToCp850("\xC0\xAF", &out));  // overlong
}

TEST(DosTime, ConversionsAndClamping) {
  const char* oldTz = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 0x0021 is year 0, month 1, day 1, so times before the DOS epoch become 1980-01-01 00:00:00.
  EXPECT_EQ(dosTimeFromUnix(0), 0x00210000u);  // before 1980
  // 2021-06-15 13:45:30 UTC
  uint32_t dos = dosTimeFromUnix(1623764730);
  EXPECT_EQ(dos >> 16, ((2021u - 1980) << 9) | (6 << 5) | 15);
  // DOS time counts seconds in steps of two, so 30 is stored as 15. The way back is exact only
  // because the sample second is even.
  EXPECT_EQ(dos & 0xFFFF, (13u << 11) | (45 << 5) | 15);
  EXPECT_EQ(unixTimeFromDos(dos), 1623764730);
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// One packing setup for the round trip. A blockSymbols of 0 stands for methods where the test sets
// no particular block size; the loop then fills in 16384.
struct MethodCase {
  LhaMethod method;
  int blockSymbols;
  OneSymbolForm form;
};

std::vector<std::vector<uint8_t>> sampleContents() {
  std::vector<std::vector<uint8_t>> c;
  // The empty and one-byte members check that packing and decoding cope with having nothing, or
  // only one literal, to code.
  c.push_back({});
  c.push_back({'x'});
  c.push_back(bytesOf("abababababababababababababababab"));
  c.push_back(textBytes(200000, 3));
  c.push_back(randomBytes(70000, 4));
  c.push_back(std::vector<uint8_t>(300000, 'a'));  // one long run: single-symbol blocks
  std::vector<uint8_t> mixed = textBytes(65536, 5);
  std::vector<uint8_t> r = randomBytes(40000, 6);
  mixed.insert(mixed.end(), r.begin(), r.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 50000);  // far repeats
  c.push_back(mixed);
  return c;
}

TEST(RoundTrip, EveryMethodThroughTheReferenceReader) {
  // Block sizes run from 7 symbols, which forces a great many small blocks, to 65535, the most a
  // 16-bit count can hold. Both one-symbol forms are covered because a reader has to accept
  // either.
  const MethodCase cases[] = {
      {LhaMethod::Lh0, 0, OneSymbolForm::CountZero},     {LhaMethod::Lz4, 0, OneSymbolForm::CountZero},
      {LhaMethod::Lh1, 0, OneSymbolForm::CountZero},     {LhaMethod::Lh4, 16384, OneSymbolForm::CountZero},
      {LhaMethod::Lh5, 16384, OneSymbolForm::CountZero}, {LhaMethod::Lh5, 7, OneSymbolForm::LengthOne},
      {LhaMethod::Lh5, 65535, OneSymbolForm::CountZero}, {LhaMethod::Lh6, 1000, OneSymbolForm::CountZero},
      {LhaMethod::Lh6, 16384, OneSymbolForm::LengthOne}, {LhaMethod::Lzs, 0, OneSymbolForm::CountZero},
      {LhaMethod::Lz5, 0, OneSymbolForm::CountZero},
  };
  std::vector<std::vector<uint8_t>> contents = sampleContents();
  for (const MethodCase& c : cases) {
    for (size_t i = 0; i < contents.size(); ++i) {
      LhaMemberOptions o;
      o.method = c.method;
      o.blockSymbols = c.blockSymbols ? c.blockSymbols : 16384;
      o.oneSymbolForm = c.form;
      std::vector<uint8_t> packed, back;
      packLhaData(contents[i], o, packed);
      std::string reason;
      ASSERT_TRUE(referenceDecode(lhaMethodName(c.method), packed, contents[i].size(), back, &reason))
          << lhaMethodName(c.method) << " block " << c.blockSymbols << " sample " << i << ": " << reason;
      ASSERT_EQ(back, contents[i]) << lhaMethodName(c.method) << " sample " << i;
    }
  }
}

TEST(RoundTrip, ZeroBlockSizeAndWideLh6Window) {
  std::vector<uint8_t> data = textBytes(150000, 9);
  std::vector<uint8_t> far = randomBytes(50000, 10);
  data.insert(data.end(), far.begin(), far.end());
  data.insert(data.end(), far.begin(), far.end());  // repeats 50,000 bytes back
  LhaMemberOptions o;
  o.method = LhaMethod::Lh5;
  o.zeroBlockSize = true;
  std::vector<uint8_t> packed, back;
  packLhaData(data, o, packed);
  // Zero reads the same in either byte order, so le16 serves here whatever order the bit stream
  // uses.
  EXPECT_EQ(le16(packed, 0), 0u);  // the block size field
  std::string reason;
  ASSERT_TRUE(referenceDecode("lh5", packed, data.size(), back, &reason)) << reason;
  EXPECT_EQ(back, data);

  o.method = LhaMethod::Lh6;
  o.zeroBlockSize = false;
  std::vector<uint8_t> narrow;
  packLhaData(data, o, narrow);
  o.window = 65536;
  packLhaData(data, o, packed);
  // The repeated 50,000 bytes are noise and hardly shrink unless matched as a whole. Saving over
  // 40,000 bytes therefore shows that the wider window reaches back to the first copy.
  EXPECT_LT(packed.size() + 40000, narrow.size());  // the far repeat became matches
  ASSERT_TRUE(referenceDecode("lh6", packed, data.size(), back, &reason)) << reason;
  EXPECT_EQ(back, data);
}

// With the preset in play, a member that starts with what the reader's window holds before it
// packs differently (for the static-Huffman methods the saving is a literal of a few bits, so
// smaller in bytes is asked only of the others) and still reads back exactly.
TEST(RoundTrip, MatchesIntoTheWindowPreset) {
  std::vector<uint8_t> spaces(300, ' '), pattern;
  // 13 copies of each value from 0 to 39 make 520 bytes, the opening for lz5; the other methods
  // start with 300 spaces.
  for (int v = 0; v < 40; ++v) pattern.insert(pattern.end(), 13, static_cast<uint8_t>(v));
  std::vector<uint8_t> text = textBytes(5000, 13);
  spaces.insert(spaces.end(), text.begin(), text.end());
  pattern.insert(pattern.end(), text.begin(), text.end());
  for (LhaMethod method :
       {LhaMethod::Lh1, LhaMethod::Lh4, LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lzs, LhaMethod::Lz5}) {
    const std::vector<uint8_t>& data = method == LhaMethod::Lz5 ? pattern : spaces;
    LhaMemberOptions o;
    o.method = method;
    std::vector<uint8_t> plain, preset, back;
    packLhaData(data, o, plain);
    o.usePreset = true;
    packLhaData(data, o, preset);
    // Were the option ignored, both outputs would be equal and the decode below would still
    // succeed, so the difference has to be checked by itself.
    EXPECT_NE(preset, plain) << lhaMethodName(method);
    bool staticHuffman = method == LhaMethod::Lh4 || method == LhaMethod::Lh5 || method == LhaMethod::Lh6;
    if (!staticHuffman) {
      EXPECT_LT(preset.size(), plain.size()) << lhaMethodName(method);
    }
    std::string reason;
    ASSERT_TRUE(referenceDecode(lhaMethodName(method), preset, data.size(), back, &reason))
        << lhaMethodName(method) << ": " << reason;
    EXPECT_EQ(back, data) << lhaMethodName(method);
  }
}

// Every effort level (lazy below 5, priced from 5 on) of every compressing method on a sample
// that has runs, text and noise.
TEST(RoundTrip, EveryEffortLevel) {
  std::vector<uint8_t> data = textBytes(40000, 14);
  data.insert(data.end(), 3000, 0);
  std::vector<uint8_t> r = randomBytes(3000, 15);
  data.insert(data.end(), r.begin(), r.end());
  for (LhaMethod method :
       {LhaMethod::Lh1, LhaMethod::Lh4, LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lzs, LhaMethod::Lz5}) {
    // Six methods at ten effort levels make 60 round trips. Effort may change the size of the
    // output but never the decoded bytes.
    for (int effort = 0; effort <= 9; ++effort) {
      LhaMemberOptions o;
      o.method = method;
      o.effort = effort;
      std::vector<uint8_t> packed, back;
      packLhaData(data, o, packed);
      std::string reason;
      ASSERT_TRUE(referenceDecode(lhaMethodName(method), packed, data.size(), back, &reason))
          << lhaMethodName(method) << " effort " << effort << ": " << reason;
      ASSERT_EQ(back, data) << lhaMethodName(method) << " effort " << effort;
    }
  }
}

// A member of several 512 KB parse chunks: the same bytes with one thread or many, and they
// read back across the chunk and segment boundaries.
TEST(Archive, LargeMemberIndependentOfThreads) {
  std::vector<uint8_t> data = textBytes(700000, 16);
  std::vector<uint8_t> r = randomBytes(200000, 17);
  data.insert(data.end(), r.begin(), r.end());
  data.insert(data.end(), data.begin() + 500000, data.begin() + 700000);
  std::vector<uint8_t> one, many;
  std::string error;
  // Each run builds a fresh archive from the same input, so the thread count is the only
  // difference between the two files.
  for (int threads : {1, 8}) {
    LhaArchive archive;
    archive.threads = threads;
    LhaMemberOptions o;
    o.method = LhaMethod::Lh6;
    addLhaMemory(archive, "big.txt", data, 0x00210000, 0, 0x20, o);
    ASSERT_TRUE(writeLhaArchive(archive, threads == 1 ? one : many, &error)) << error;
  }
  // Any dependence on how the threads are scheduled would show up here as differing bytes.
  EXPECT_EQ(one, many);
  std::vector<ReferenceMember> members;
  ASSERT_TRUE(referenceReadArchive(many, 0, members, &error)) << error;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_TRUE(members[0].data == data);
}

TEST(Archive, MembersOfEveryLevelReadBack) {
  LhaArchive archive;
  archive.threads = 3;
  std::vector<uint8_t> text = textBytes(30000, 11);
  for (int level = 0; level <= 2; ++level) {
    LhaMemberOptions o;
    o.level = level;
    LhaMember d;
    d.storedPath = "L" + std::to_string(level);
    d.isDirectory = true;
    d.attribute = 0x10;
    d.options = o;
    archive.members.push_back(d);
    // The path is given in code page 850 bytes already, and 0x81 must come back unchanged at every
    // level.
    addLhaMemory(archive, d.storedPath + "/T\x81R.TXT", text, 0x5A8B6C2D, 0x61D0A0B4, 0x21, o);
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(writeLhaArchive(archive, file, &error)) << error;
  EXPECT_EQ(file.back(), 0);
  std::vector<ReferenceMember> members;
  std::string reason;
  ASSERT_TRUE(referenceReadArchive(file, 0, members, &reason)) << reason;
  ASSERT_EQ(members.size(), 6u);
  for (int level = 0; level <= 2; ++level) {
    // Each level added a directory and then a file, so the directory is at 2 * level and its file
    // right behind it.
    const ReferenceMember& d = members[2 * level];
    const ReferenceMember& f = members[2 * level + 1];
    EXPECT_EQ(d.method, "lhd");
    EXPECT_EQ(f.level, level);
    EXPECT_EQ(f.name, "T\x81R.TXT");
    EXPECT_EQ(f.attribute, 0x21);
    // Level 2 headers carry the Unix time, levels 0 and 1 the DOS time.
    EXPECT_EQ(f.time, level == 2 ? 0x61D0A0B4u : 0x5A8B6C2Du);
    EXPECT_EQ(f.data, text);
  }
}

TEST(Archive, StubIsPaddedTo512) {
  LhaArchive archive;
  addLhaMemory(archive, "A", bytesOf("a"), 0x00210000, 0, 0x20, LhaMemberOptions());
  std::vector<uint8_t> stub = randomBytes(1000, 12), file;
  appendPaddedStub(file, stub);
  // 1000 bytes round up to the next multiple of 512, which is 1024, with 24 zero bytes as filling.
  ASSERT_EQ(file.size(), 1024u);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + 1000, file.end(), [](uint8_t b) { return b == 0; }));
  std::string error;
  ASSERT_TRUE(writeLhaArchive(archive, file, &error));
  std::vector<ReferenceMember> members;
  // The archive is written behind the stub already in the vector, so reading starts at the padded
  // size and not at 0.
  ASSERT_TRUE(referenceReadArchive(file, 1024, members, &error)) << error;
  EXPECT_EQ(members.size(), 1u);
}

}  // namespace
