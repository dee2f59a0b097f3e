#include "huffman_table.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"

TablePool tablePool;

// Hands out size consecutive slots. The bound of kTablePoolSize holds for every code the
// builder accepts, so this never overflows.
static int32_t takeSlots(int32_t size) {
  int32_t position = tablePool.fill;
  tablePool.fill += size;
  return position;
}

// In the pool two equal entries, so that the root is indexed by one bit like every other.
HuffmanCode singleSymbolCode(uint32_t payload, int requestedBits, int32_t rootAt) {
  int width = rootAt < 0 ? 1 : requestedBits;
  int32_t position = rootAt < 0 ? takeSlots(2) : rootAt;
  for (int32_t i = 0; i < int32_t(1) << width; i++) tablePool.slots[position + i] = payload;
  return {position, width};
}

// Sets the 2^(width - used) entries of a table that begin with the used-bit code value.
static void placeCode(int32_t table, int width, uint32_t value, int used, TableEntry entry) {
  int32_t first = int32_t(value << (width - used));
  int32_t copies = int32_t(1) << (width - used);
  for (int32_t i = 0; i < copies; i++) tablePool.slots[table + first + i] = entry;
}

// Width of the sub-table opened by a code of length k, with the root's m bits consumed: the
// smallest j that the codes still to place, from length k on, fill completely, but at most
// limit. ahead counts the codes of length k still to place, this one included.
static int subTableWidth(const int32_t* lengthCount, int k, int32_t ahead, int m, int limit) {
  int j = k - m;
  int32_t free = (int32_t(1) << j) - ahead;
  while (free > 0 && j < limit) {
    j++;
    free = 2 * free - lengthCount[m + j];
  }
  return j;
}

HuffmanCode buildHuffmanTable(const unsigned char* lengths, int32_t count, int requestedBits,
                              const uint32_t* payloads, int32_t rootAt) {
  int32_t lengthCount[kMaxCodeLength + 1] = {};
  for (int32_t s = 0; s < count; s++) lengthCount[lengths[s]]++;
  int shortest = 1;
  while (shortest <= kMaxCodeLength && lengthCount[shortest] == 0) shortest++;
  if (shortest > kMaxCodeLength) return singleSymbolCode(payloads ? payloads[0] : 0, requestedBits, rootAt);
  int longest = kMaxCodeLength;
  while (lengthCount[longest] == 0) longest--;
  int m = requestedBits;
  if (rootAt < 0) {
    if (m < shortest) m = shortest;
    if (m > longest) m = longest;
  }

  // Kraft check: unused code values left at the longest length.
  int32_t unused = int32_t(1) << shortest;
  for (int k = shortest; k < longest; k++) {
    unused -= lengthCount[k];
    if (unused < 0) abortRaise(abortFrame, Corrupt);
    unused *= 2;
  }
  unused -= lengthCount[longest];
  if (unused < 0 || (unused > 0 && longest != 1)) abortRaise(abortFrame, Corrupt);

  // Symbols in canonical order: by length, then by symbol number.
  int32_t next[kMaxCodeLength + 2];
  next[1] = 0;
  for (int k = 1; k <= kMaxCodeLength; k++) next[k + 1] = next[k] + lengthCount[k];
  int32_t used = next[kMaxCodeLength + 1];
  int16_t order[kMaxCodeSymbols];  // used symbols in canonical order
  for (int32_t s = 0; s < count; s++) {
    if (lengths[s] != 0) order[next[lengths[s]]++] = int16_t(s);
  }

  int32_t root = rootAt < 0 ? takeSlots(int32_t(1) << m) : rootAt;
  if (unused > 0) placeCode(root, m, 1, 1, kEntryNoSymbol | 1);  // free half of a 1-bit code
  uint32_t code = 0;                      // canonical value of the current code, k bits
  int k = shortest;                       // its length
  int32_t leftOfLength = lengthCount[k];  // codes of length k not yet placed
  int32_t subTable = -1;                  // sub-table being filled, or -1
  int subBits = 0;                        // its index width
  uint32_t subPrefix = 0;                 // the root index that links to it
  for (int32_t i = 0; i < used; i++) {
    while (leftOfLength == 0) {
      k++;
      code <<= 1;
      leftOfLength = lengthCount[k];
    }
    uint32_t payload = payloads ? payloads[order[i]] : symbolPayload(uint32_t(order[i]), 0);
    if (k <= m) {
      placeCode(root, m, code, k, payload | uint32_t(k));
    } else {
      uint32_t prefix = code >> (k - m);
      if (subTable < 0 || prefix != subPrefix) {
        subBits = subTableWidth(lengthCount, k, leftOfLength, m, longest - m);
        subTable = takeSlots(int32_t(1) << subBits);
        subPrefix = prefix;
        tablePool.slots[root + prefix] = uint32_t(subTable) << kEntryValueShift |
                                         uint32_t(subBits) << kEntryExtraShift | kEntryLink | uint32_t(m);
      }
      placeCode(subTable, subBits, code & ((uint32_t(1) << (k - m)) - 1), k - m, payload | uint32_t(k - m));
    }
    code++;
    leftOfLength--;
  }
  return {root, m};
}

TableEntry readEntry(HuffmanCode code) {
  TableEntry e = tablePool.slots[code.root + peekBits(code.rootBits)];
  if (e & kEntryLink) {
    dropBits(int(e & kEntryBitsMask));
    e = tablePool.slots[entryValue(e) + peekBits(entryExtraBits(e))];
  }
  if (e & kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  dropBits(int(e & kEntryBitsMask));
  return e;
}

// Both levels together take at most kMaxCodeLength bits, which the refill before left.
TableEntry followEntry(TableEntry entry, BitWord bits) {
  if (entry & kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  int rootBits = int(entry & kEntryBitsMask);
  int subBits = entryExtraBits(entry);
  uint32_t index = uint32_t((bits << rootBits) >> (kBitWordBits - subBits));
  TableEntry e = tablePool.slots[entryValue(entry) + index];
  if (e & kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  return e + uint32_t(rootBits);  // the bit count cannot carry: the sum is at most 16
}
