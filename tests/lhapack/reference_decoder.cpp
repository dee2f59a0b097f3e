/*
 * Decodes LHA archives and packed data one bit at a time, favouring plain steps over speed.
 * referenceReadArchive walks the members from a given offset, checks each header, cuts out the
 * packed bytes and passes them to referenceDecode, which chooses the decoder by method name. The
 * decoders share a bit reader that fails at the end of the data and an output buffer with a 64 KB
 * window in front, which must be filled with the method's preset before the first match. Damage in
 * packed data travels as an exception up to referenceDecode, while header errors return false
 * directly; both leave a reason.
 */
#include "reference_decoder.h"

#include <cstring>

namespace {

// Thrown from any depth of the decoders and caught in referenceDecode, so helpers such as
// Bits::get need no error result.
struct Damaged {
  std::string reason;
};

struct Bits {
  // A reference, so the packed bytes must outlive the reader.
  const std::vector<uint8_t>& data;
  size_t consumed = 0;  // bits

  explicit Bits(const std::vector<uint8_t>& d) : data(d) {}
  // Most significant bit first: get(3) on 0xA0 gives 5. get(0) gives 0 and consumes nothing, which
  // the position decoding relies on.
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (consumed >= data.size() * 8) throw Damaged{"packed data ends early"};
      v = (v << 1) | ((data[consumed / 8] >> (7 - consumed % 8)) & 1);
      ++consumed;
    }
    return v;
  }
  size_t left() const { return data.size() * 8 - consumed; }
};

// Output with the 64 KB window in front: out[kPrefix + i] is output byte i.
constexpr size_t kPrefix = 65536;

struct Output {
  // Must hold kPrefix bytes before full() is called, or its subtraction wraps.
  std::vector<uint8_t> bytes;
  size_t target;

  bool full() const { return bytes.size() - kPrefix == target; }
  void put(uint8_t b) {
    if (full()) throw Damaged{"output beyond the unpacked size"};
    bytes.push_back(b);
  }
  void copy(size_t distance, size_t length) {
    // Copies byte by byte because source and target may overlap: distance 1 with length 5 repeats
    // the last byte five times.
    for (size_t i = 0; i < length; ++i) {
      if (full()) throw Damaged{"match runs past the member's end"};
      // Distance 0 reads the byte the window holds at the write position: 65,536 back.
      size_t back = distance == 0 ? 65536 : distance;
      bytes.push_back(bytes[bytes.size() - back]);
    }
  }
};

// A canonical code decoded bit by bit.
struct Code {
  // A symbol number of 0 or more means a code with this one symbol, which is read without
  // consuming bits.
  int single = -1;
  std::vector<int> lengths;
  int read(Bits& in) const {
    if (single >= 0) return single;
    uint32_t code = 0;
    int first = 0;  // first code value of the current length
    for (int len = 1; len <= 16; ++len) {
      code = (code << 1) | in.get(1);
      int count = 0;
      for (int l : lengths) count += l == len;
      // Codes of one length are consecutive from first, in symbol order. With lengths 1, 2, 2 and
      // the bits 1, 0: at length 1, 1 - 0 is not below the count 1, so first becomes 2; at length
      // 2 the code is 2, the offset 0, and the result symbol 1.
      if (static_cast<int>(code) - first < count) {
        int want = static_cast<int>(code) - first;
        for (size_t s = 0; s < lengths.size(); ++s) {
          if (lengths[s] == len && want-- == 0) return static_cast<int>(s);
        }
      }
      first = (first + count) << 1;
    }
    throw Damaged{"no symbol for a code"};
  }
};

void checkComplete(const Code& c) {
  if (c.single >= 0) return;
  // Adds up the code space in units of 1/65536, where a length l takes 2^(16-l). Lengths 1, 2, 2
  // give 32,768 + 16,384 + 16,384 = 65,536, exactly complete. The one incomplete form let through
  // is a single symbol of length 1.
  long long space = 0;
  int used = 0;
  for (int l : c.lengths) {
    if (l > 16) throw Damaged{"length above 16"};
    if (l) {
      space += 1LL << (16 - l);
      ++used;
    }
  }
  // A code without symbols passes here; only an attempt to read from it fails, in Code::read.
  if (used == 0) return;
  if (space > (1LL << 16)) throw Damaged{"over-subscribed code"};
  if (space < (1LL << 16) && !(used == 1 && space == (1LL << 15))) throw Damaged{"incomplete code"};
}

Code readShortCode(Bits& in, int nn, int width, int special) {
  Code c;
  int n = static_cast<int>(in.get(width));
  if (n == 0) {
    c.single = static_cast<int>(in.get(width));
    return c;
  }
  if (n > nn) throw Damaged{"short code count too large"};
  c.lengths.assign(nn, 0);
  int i = 0;
  while (i < n) {
    int len = static_cast<int>(in.get(3));
    // The value 7 is extended by one for every 1 bit up to the next 0 bit: 111 followed by 110
    // gives 9.
    if (len == 7) {
      while (in.get(1)) ++len;
      if (len > 16) throw Damaged{"short code length above 16"};
    }
    c.lengths[i++] = len;
    // For the length code, 2 more bits after the third length tell how many symbols to skip with
    // length 0. A value of 2 leaves symbols 3 and 4 unused and goes on at 5. Position codes pass
    // -1, which i can't equal.
    if (i == special) i += static_cast<int>(in.get(2));
  }
  checkComplete(c);
  return c;
}

Code readCharCode(Bits& in, const Code& lengthCode) {
  Code c;
  int n = static_cast<int>(in.get(9));
  if (n == 0) {
    c.single = static_cast<int>(in.get(9));
    return c;
  }
  if (n > 510) throw Damaged{"char code count too large"};
  c.lengths.assign(510, 0);
  int i = 0;
  while (i < n) {
    int t = lengthCode.read(in);
    if (t > 2) {
      // Symbols from 3 up stand for lengths from 1 up. A lone length symbol can be as high as 31
      // and give 29, which checkComplete rejects.
      c.lengths[i++] = t - 2;
      continue;
    }
    // Symbols 0 to 2 are runs of unused chars: one, 3 to 18, or 20 to 531. A run may go beyond n,
    // but not beyond the 510 symbols.
    int run = t == 0 ? 1 : t == 1 ? static_cast<int>(in.get(4)) + 3 : static_cast<int>(in.get(9)) + 20;
    if (i + run > 510) throw Damaged{"zero run past symbol 510"};
    i += run;
  }
  checkComplete(c);
  return c;
}

void decodeStatic(Bits& in, Output& out, int np) {
  std::memset(out.bytes.data(), ' ', kPrefix);
  long remaining = 0;
  Code lengthCode, charCode, positionCode;
  while (!out.full()) {
    // A block counts symbols, a match being one of them. Its three codes must be read in this
    // order, since the char code's lengths are themselves coded with the length code.
    if (remaining == 0) {
      remaining = static_cast<long>(in.get(16));
      lengthCode = readShortCode(in, 19, 5, 3);
      charCode = readCharCode(in, lengthCode);
      positionCode = readShortCode(in, np, np == 17 ? 5 : 4, -1);
    }
    --remaining;
    int s = charCode.read(in);
    if (s < 256) {
      out.put(static_cast<uint8_t>(s));
      continue;
    }
    int p = positionCode.read(in);
    if (p > 17) throw Damaged{"position symbol above 17"};
    // Symbol p gives the number of significant bits, the top one implied: p = 5 reads 4 more bits
    // for 16 to 31. Distances start at 1, hence q + 1, and symbols 256 to 509 mean lengths 3 to
    // 256.
    uint32_t q = p == 0 ? 0 : (1u << (p - 1)) + in.get(p - 1);
    out.copy(q + 1, static_cast<size_t>(s - 253));
  }
}

// lh1's adaptive tree, updated after every symbol read.
struct Lh1Tree {
  // Nodes 0 to 626 are kept in order of rising weight, with the root at 626; the entry at 627 is a
  // sentinel.
  uint16_t weight[628];
  // The first node of a pair of neighbouring children, or 627 plus the symbol for a leaf.
  int child[627];
  int parent[941];

  Lh1Tree() {
    for (int s = 0; s < 314; ++s) {
      weight[s] = 1;
      child[s] = 627 + s;
      parent[627 + s] = s;
    }
    for (int i = 0, j = 314; j < 627; i += 2, ++j) {
      weight[j] = static_cast<uint16_t>(weight[i] + weight[i + 1]);
      child[j] = i;
      parent[i] = parent[i + 1] = j;
    }
    // Higher than any node's weight, so the search in update stops at the root at the latest.
    weight[627] = 0xFFFF;
    // The 0 ends the loop in update. Node 0 has the lowest weight and is therefore a leaf, so it
    // can't be anybody's parent.
    parent[626] = 0;
  }
  void rebuild() {
    int j = 0;
    for (int i = 0; i < 627; ++i) {
      if (child[i] >= 627) {
        // Rounding up keeps a weight of 1 at 1, so no leaf drops to 0.
        weight[j] = static_cast<uint16_t>((weight[i] + 1) / 2);
        child[j] = child[i];
        ++j;
      }
    }
    for (int i = 0, n = 314; n < 627; i += 2, ++n) {
      uint16_t f = static_cast<uint16_t>(weight[i] + weight[i + 1]);
      // A new inner node goes behind all nodes of equal or lower weight, which puts it after its
      // own children, and the nodes above move up by one.
      int k = n - 1;
      while (f < weight[k]) --k;
      ++k;
      std::memmove(&weight[k + 1], &weight[k], sizeof(weight[0]) * (n - k));
      std::memmove(&child[k + 1], &child[k], sizeof(child[0]) * (n - k));
      weight[k] = f;
      child[k] = i;
    }
    // The moves above left the parent links stale; they are rebuilt from child in one pass.
    for (int i = 0; i < 627; ++i) {
      int k = child[i];
      parent[k] = i;
      if (k < 627) parent[k + 1] = i;
    }
  }
  void update(int s) {
    // Halves the weights once the root reaches 0x8000, before the increment, so the 16-bit weights
    // can't overflow.
    if (weight[626] == 0x8000) rebuild();
    int node = parent[627 + s];
    do {
      uint16_t k = ++weight[node];
      // Restores the order by swapping with the last node still lighter than k. With weights 1, 1,
      // 1, 2, raising node 0 to 2 swaps it with node 2. The subtrees move along, and the climb
      // goes on from the new place.
      if (k > weight[node + 1]) {
        int l = node + 1;
        while (weight[l + 1] < k) ++l;
        weight[node] = weight[l];
        weight[l] = k;
        int i = child[node];
        parent[i] = l;
        if (i < 627) parent[i + 1] = l;
        int j = child[l];
        child[l] = i;
        parent[j] = node;
        if (j < 627) parent[j + 1] = node;
        child[node] = j;
        node = l;
      }
      node = parent[node];
    } while (node != 0);
  }
  int read(Bits& in) {
    int node = child[626];
    while (node < 627) node = child[node + static_cast<int>(in.get(1))];
    // The tree changes only after the symbol is complete, in step with a packer that updates after
    // coding it.
    update(node - 627);
    return node - 627;
  }
};

uint32_t readLh1Position(Bits& in) {
  uint32_t i = in.get(8);
  int upper, length;
  if (i < 0x20) {
    upper = 0;
    length = 3;
  } else if (i < 0x50) {
    upper = 1 + (i - 0x20) / 16;
    length = 4;
  } else if (i < 0x90) {
    upper = 4 + (i - 0x50) / 8;
    length = 5;
  } else if (i < 0xC0) {
    upper = 12 + (i - 0x90) / 4;
    length = 6;
  } else if (i < 0xF0) {
    upper = 24 + (i - 0xC0) / 2;
    length = 7;
  } else {
    upper = 48 + (i - 0xF0);
    length = 8;
  }
  // The first 8 bits hold a prefix code of 3 to 8 bits for the upper part and the start of the 6
  // plain low bits; this reads the rest of those. For 0x25 the code has 4 bits and upper is 1;
  // with 2 more bits 11 the low part is 23 and the result 87.
  uint32_t x = in.get(length - 2);
  return static_cast<uint32_t>(upper) * 64 + (((i << (length - 2)) | x) & 0x3F);
}

void decodeLh1(Bits& in, Output& out) {
  // Leaves the first 60 bytes of the last 4,096 at zero, so at the start, distances of 4,037 and
  // more read zeros and not spaces.
  std::memset(out.bytes.data() + 61500, ' ', 65536 - 61500);
  Lh1Tree tree;
  while (!out.full()) {
    int s = tree.read(in);
    if (s < 256) {
      out.put(static_cast<uint8_t>(s));
    } else {
      out.copy(readLh1Position(in) + 1, static_cast<size_t>(s - 253));
    }
  }
}

void decodeLzs(Bits& in, Output& out) {
  std::memset(out.bytes.data() + 63488, ' ', 2048);
  while (!out.full()) {
    if (in.get(1)) {
      out.put(static_cast<uint8_t>(in.get(8)));
      continue;
    }
    uint32_t offset = in.get(11);
    size_t length = in.get(4) + 2;
    size_t pos = out.bytes.size() - kPrefix;
    // The offset is a place in a 2,048-byte ring, turned here into a distance: at output position
    // 0, offset 2030 gives 1.
    out.copy((pos - offset - 17) & 2047, length);
  }
}

void decodeLz5(Bits& in, Output& out) {
  // The pieces fill the 4,096 bytes before the output without a gap: 18 + 3,328 + 256 + 256 + 128
  // + 110.
  uint8_t* w = out.bytes.data() + 61440;
  std::memset(w, ' ', 18);
  for (int v = 0; v < 256; ++v) std::memset(w + 18 + 13 * v, v, 13);
  for (int v = 0; v < 256; ++v) w[3346 + v] = static_cast<uint8_t>(v);
  for (int v = 0; v < 256; ++v) w[3602 + v] = static_cast<uint8_t>(255 - v);
  std::memset(w + 3858, 0, 128);
  std::memset(w + 3986, ' ', 110);
  // Starting at 0x80, the first rotation gives 1, so a flag byte is read before the first item and
  // again after every eight.
  int mask = 0x80;
  uint32_t flags = 0;
  while (!out.full()) {
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 1) flags = in.get(8);
    uint32_t b1 = in.get(8);
    if (flags & mask) {
      out.put(static_cast<uint8_t>(b1));
      continue;
    }
    uint32_t b2 = in.get(8);
    // Low byte first, then the top 4 bits from the second byte, whose low 4 bits are the length
    // less 3. At position 0, the bytes ED F0 give offset 4077, distance 1 and length 3.
    uint32_t offset = b1 | ((b2 & 0xF0) << 4);
    size_t pos = out.bytes.size() - kPrefix;
    out.copy((pos - offset - 18) & 4095, (b2 & 0x0F) + 3);
  }
}

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

bool isSeparator(uint8_t c) { return c == '\\' || c == '/' || c == 0xFF; }

}  // namespace

uint16_t referenceCrc16(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

bool referenceDecode(const std::string& method, const std::vector<uint8_t>& packed, size_t unpackedSize,
                     std::vector<uint8_t>& out, std::string* reason) {
  try {
    if (method == "lh0" || method == "lz4") {
      if (packed.size() != unpackedSize) throw Damaged{"stored sizes differ"};
      out = packed;
      return true;
    }
    Output o;
    o.bytes.assign(kPrefix, 0);
    o.target = unpackedSize;
    Bits in(packed);
    if (method == "lh4" || method == "lh5")
      decodeStatic(in, o, 14);
    else if (method == "lh6")
      decodeStatic(in, o, 17);
    else if (method == "lh1")
      decodeLh1(in, o);
    else if (method == "lzs")
      decodeLzs(in, o);
    else if (method == "lz5")
      decodeLz5(in, o);
    else
      throw Damaged{"unknown method " + method};
    // Bits up to one byte may remain, which covers the padding of the last byte; more means the
    // data goes on after the output is full.
    if (in.left() > 8) throw Damaged{std::to_string(in.left()) + " bits left after the output"};
    out.assign(o.bytes.begin() + kPrefix, o.bytes.end());
    return true;
  } catch (const Damaged& d) {
    *reason = d.reason;
    return false;
  }
}

// On failure, members keeps those read before the bad one, and reason must not be null.
bool referenceReadArchive(const std::vector<uint8_t>& file, size_t start,
                          std::vector<ReferenceMember>& members, std::string* reason) {
  size_t at = start;
  members.clear();
  while (at < file.size() && file[at] != 0) {
    if (file.size() - at < 26) {
      *reason = "header past the end";
      return false;
    }
    std::vector<uint8_t> h;
    ReferenceMember m;
    m.level = file[at + 20];
    m.method.assign(reinterpret_cast<const char*>(&file[at + 3]), 3);
    m.unpackedSize = le32(file, at + 11);
    m.time = le32(file, at + 15);
    m.attribute = file[at + 19];
    size_t headerLength, crcAt = 0;
    bool haveHeaderCrc = false;
    uint32_t extensionBytes = 0;
    uint8_t osId = 0;
    std::string nameBytes;
    if (m.level == 0 || m.level == 1) {
      size_t s = file[at];
      h.assign(file.begin() + at, file.begin() + at + s + 2);
      uint32_t sum = 0;
      for (size_t i = 2; i < s + 2; ++i) sum += h[i];
      if ((sum & 0xFF) != h[1]) {
        *reason = "byte-sum";
        return false;
      }
      size_t n = h[21];
      m.name.assign(reinterpret_cast<const char*>(&h[22]), n);
      // The CRC is optional: a 5-byte name gives s = 27 with it and 25 without, which is recorded
      // as -1.
      m.dataCrc = s - n >= 22 ? static_cast<int32_t>(le16(h, 22 + n)) : -1;
      headerLength = s + 2;
      if (m.level == 1) {
        osId = h[24 + n];
        // The last two bytes of the base header hold the size of the first extension. Each size
        // covers a type byte, the data and the next size, hence e - 3 bytes of data, and 0 ends
        // the chain.
        size_t o = s;
        for (uint32_t e = le16(h, o); e != 0; e = le16(h, o)) {
          h.insert(h.end(), file.begin() + at + h.size(), file.begin() + at + o + 2 + e);
          uint8_t type = h[o + 2];
          std::string data(reinterpret_cast<const char*>(&h[o + 3]), e - 3);
          if (type == 0x00) {
            haveHeaderCrc = true;
            crcAt = o + 3;
          }
          if (type == 0x01) m.name = data;
          if (type == 0x02) m.directory = data;
          if (type == 0x40 && osId == 'M') m.attribute = static_cast<uint8_t>(data[0]);
          extensionBytes += e;
          o += e;
        }
        headerLength = o + 2;
      } else {
        size_t cut = m.name.size();
        while (cut > 0 && !isSeparator(static_cast<uint8_t>(m.name[cut - 1]))) --cut;
        if (m.method == "lhd" && cut == m.name.size()) {
          m.directory = m.name;
          m.name.clear();
        } else {
          m.directory = m.name.substr(0, cut);
          m.name = m.name.substr(cut);
        }
      }
    } else if (m.level == 2) {
      size_t s = le16(file, at);
      h.assign(file.begin() + at, file.begin() + at + s);
      m.dataCrc = static_cast<int32_t>(le16(h, 21));
      osId = h[23];
      size_t o = 24;
      for (uint32_t e = le16(h, o); e != 0; e = le16(h, o)) {
        // Leaves room for the next size field inside the header and keeps e - 3 from wrapping.
        if (o + e > s - 2 || e < 3) {
          *reason = "extended header past the header";
          return false;
        }
        uint8_t type = h[o + 2];
        std::string data(reinterpret_cast<const char*>(&h[o + 3]), e - 3);
        if (type == 0x00) {
          if (haveHeaderCrc) {
            *reason = "two header CRCs";
            return false;
          }
          haveHeaderCrc = true;
          crcAt = o + 3;
        }
        if (type == 0x01) m.name = data;
        if (type == 0x02) m.directory = data;
        if (type == 0x40 && osId == 'M') m.attribute = static_cast<uint8_t>(data[0]);
        o += e;
      }
      // The chain's closing size takes the last two bytes, or those before a single padding byte.
      if (o < s - 3) {
        *reason = "padding after the chain";
        return false;
      }
      if (!haveHeaderCrc) {
        *reason = "level 2 without header CRC";
        return false;
      }
      headerLength = s;
    } else {
      *reason = "level " + std::to_string(m.level);
      return false;
    }
    if (haveHeaderCrc) {
      uint32_t stored = le16(h, crcAt);
      // The CRC was made with its own field at zero, so the stored value is taken out first.
      h[crcAt] = h[crcAt + 1] = 0;
      if (referenceCrc16(h) != stored) {
        *reason = "header CRC";
        return false;
      }
    }
    // At level 1 the size field also counts the extensions; at the other levels extensionBytes is
    // 0.
    m.packedSize = le32(file, at + 7) - extensionBytes;
    if (at + headerLength + m.packedSize > file.size()) {
      *reason = "data past the end";
      return false;
    }
    std::vector<uint8_t> packed(file.begin() + at + headerLength,
                                file.begin() + at + headerLength + m.packedSize);
    if (m.method != "lhd" && !referenceDecode(m.method, packed, m.unpackedSize, m.data, reason)) return false;
    if (m.method != "lhd" && m.dataCrc >= 0 && static_cast<uint32_t>(m.dataCrc) != referenceCrc16(m.data)) {
      *reason = "data CRC of " + m.name;
      return false;
    }
    members.push_back(m);
    at += headerLength + m.packedSize;
  }
  // The loop must have ended on a zero byte and not by running out of file.
  if (at >= file.size()) {
    *reason = "no end mark";
    return false;
  }
  return true;
}
