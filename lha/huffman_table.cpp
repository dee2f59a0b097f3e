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

HuffmanCode singleSymbolCode(int32_t value) {
  int32_t position = takeSlots(1);
  tablePool.slots[position] = {kEntrySymbol, 0, value};
  return {position, 0};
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

HuffmanCode buildHuffmanTable(const unsigned char* lengths, int32_t count, int requestedBits) {
  int32_t lengthCount[kMaxCodeLength + 1] = {};
  for (int32_t s = 0; s < count; s++) lengthCount[lengths[s]]++;
  int shortest = 1;
  while (shortest <= kMaxCodeLength && lengthCount[shortest] == 0) shortest++;
  if (shortest > kMaxCodeLength) {
    int32_t position = takeSlots(1);
    tablePool.slots[position] = {kEntryEmpty, 0, 0};
    return {position, 0};
  }
  int longest = kMaxCodeLength;
  while (lengthCount[longest] == 0) longest--;
  int m = requestedBits < shortest ? shortest : requestedBits;
  if (m > longest) m = longest;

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
  int16_t order[512];  // used symbols in canonical order (at most 510)
  for (int32_t s = 0; s < count; s++) {
    if (lengths[s] != 0) order[next[lengths[s]]++] = int16_t(s);
  }

  int32_t root = takeSlots(int32_t(1) << m);
  if (unused > 0) placeCode(root, m, 1, 1, {kEntryNoSymbol, 1, 0});  // free half of a 1-bit code
  uint32_t code = 0;        // canonical value of the current code, k bits
  int k = shortest;         // its length
  int32_t leftOfLength = lengthCount[k];  // codes of length k not yet placed
  int32_t subTable = -1;    // sub-table being filled, or -1
  int subBits = 0;          // its index width
  uint32_t subPrefix = 0;   // the root index that links to it
  for (int32_t i = 0; i < used; i++) {
    while (leftOfLength == 0) {
      k++;
      code <<= 1;
      leftOfLength = lengthCount[k];
    }
    TableEntry symbol = {kEntrySymbol, int16_t(k), order[i]};
    if (k <= m) {
      placeCode(root, m, code, k, symbol);
    } else {
      uint32_t prefix = code >> (k - m);
      if (subTable < 0 || prefix != subPrefix) {
        subBits = subTableWidth(lengthCount, k, leftOfLength, m, longest - m);
        subTable = takeSlots(int32_t(1) << subBits);
        subPrefix = prefix;
        tablePool.slots[root + prefix] = {int16_t(kEntryLink + subBits), int16_t(m), subTable};
      }
      symbol.bits = int16_t(k - m);
      placeCode(subTable, subBits, code & ((uint32_t(1) << (k - m)) - 1), k - m, symbol);
    }
    code++;
    leftOfLength--;
  }
  return {root, m};
}

uint32_t readSymbol(HuffmanCode code) {
  TableEntry e = tablePool.slots[code.root + peekBits(code.rootBits)];
  if (e.kind > kEntryLink && e.kind != kEntryNoSymbol) {
    dropBits(e.bits);
    e = tablePool.slots[e.value + peekBits(e.kind - kEntryLink)];
  }
  if (e.kind == kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  dropBits(e.bits);
  return uint32_t(e.value);
}

TableEntry followEntry(HotState& h, TableEntry entry) {
  if (entry.kind == kEntryEmpty) return entry;
  if (entry.kind == kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  dropHot(h, entry.bits);
  needBits(h);
  TableEntry e = tablePool.slots[entry.value + peekHot(h, entry.kind - kEntryLink)];
  if (e.kind == kEntryNoSymbol) abortRaise(abortFrame, Corrupt);
  return e;
}
