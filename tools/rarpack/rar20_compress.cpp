// The format 2.0 compressor plugged into the archive writer. A run of members (one member, or
// the members of a solid stream) is one buffer behind at most 1 MB of the stream before it:
//   1. the buffer is parsed into items in pieces of a fixed size, in parallel; each piece
//      enters the 1 MB before it into its own chains and assumes an empty match history, so the
//      items depend on the data and the piece size only, never on the thread count;
//   2. in order, the items become tokens under the history the decoder really has (an item
//      whose repeated distance the decoder does not hold is sent as a new match or literals),
//      and each segment of about 128 KB of a member chooses between normal and multimedia
//      blocks;
//   3. the normal tokens are cut into blocks (new tables where they pay, across member ends),
//      and every member's packed data is written.
#include "rar20_compress.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "rar20_encoder.h"
#include "rar20_parse.h"
#include "rar_writer.h"
#include "tools/common/parallel_for.h"

using namespace rar20;

namespace {

// Bytes per independently parsed piece. Each piece enters the 1 MB before it into its chains
// again: cheap for the hash chains of the lazy parse, where 256 KB pieces made the 8 MB of
// /usr/share/cmake-3.25 pack in 0.59 s instead of 0.77 s for 40 bytes more; dear for the trees
// of the priced parse, where 512 KB took 20 % more time in all than 1 MB on the C++ headers.
// A small run is cut finer, so that it still keeps several threads busy: into at least 8 lazy
// or 4 priced pieces (their trees are dear to enter again), down to the smallest size; with 8
// priced pieces /usr/share/cmake-3.25 took 9.5 s of processor time instead of 7.0. On
// /usr/share/perl5 (1.2 MB) method 5 parsed in 0.27 s with 256 KB pieces instead of 0.55 s with
// 1 MB, for 45 bytes more (255,434); method 3 in 39 ms with 128 KB instead of 72 ms, for 3 bytes
// more. The size of a piece depends on the run alone, never on the threads.
constexpr size_t kLazyChunkBytes = 256 * 1024;
constexpr size_t kPricedChunkBytes = 1 << 20;
constexpr size_t kSmallestLazyChunk = 128 * 1024;
constexpr size_t kSmallestPricedChunk = 256 * 1024;
constexpr size_t kLazyPiecesWanted = 8;
constexpr size_t kPricedPiecesWanted = 4;
constexpr size_t kPricedSegment = 32768;      // bytes per priced parse (one set of prices)
constexpr size_t kAudioSegment = 128 * 1024;  // bytes per multimedia block
constexpr size_t kAudioTrialMinimum = 4096;   // smaller segments are not tried as multimedia
// Segments whose normal tokens take fewer bits per byte are not tried as multimedia: text and
// code take 2 to 3, sound and pictures that the predictor helps 5 and more.
constexpr double kAudioTrialBitsPerByte = 4.0;
// Normal blocks start and end between pieces of about kCutPieceBytes of input.
constexpr size_t kCutPieceBytes = 1024;
constexpr size_t kPiecesPerStep = 8;  // the first cut is made between steps of pieces
constexpr size_t kLongestBlockBytes = 256 * 1024;
constexpr double kTableBitsPerSymbol = 4.5;  // estimated table-block bits per used symbol
constexpr int64_t kSwitchSymbolBits = 12;   // rough cost of the table-block symbol

struct Compressor {
  StreamState state;          // the decoder's state after the last member
  std::vector<uint8_t> past;  // the stream's last bytes (at most 1 MB) before the next member
};

Compressor compressor;
bool trailingTables = false;
int threadCount = 0;
size_t chunkOverride = 0;

// ---- 1. Items ----

struct Run {
  const uint8_t* data;  // history, then the members one after the other
  size_t size;
  size_t historyEnd;         // data[0, historyEnd) is the stream before the run
  std::vector<size_t> ends;  // end of each member in data
  int method;
};

size_t memberEndAfter(const Run& run, size_t pos) {
  for (size_t end : run.ends) {
    if (end > pos) return end;
  }
  return run.size;
}

// Items of the piece [begin, end). A lazy parse continues the chains of the piece before it when
// given them (finderReady): those hold every position of the 1 MB before begin, and older ones
// only behind them, where a search stops, so the items are those of fresh chains.
void parseChunk(const Run& run, size_t begin, size_t end, MatchFinder& finder, bool finderReady,
                std::vector<Item>& items) {
  ParseSettings settings = parseSettingsFor(run.method);
  size_t from = begin > kMaxDistance ? begin - kMaxDistance : 0;
  TreeFinder tree;
  if (settings.rounds > 0) {
    tree.reset(run.data, run.size, from, end);
    tree.insertUpTo(begin, settings.treeDepth);
  } else if (!finderReady) {
    finder.reset(run.data, run.size, from, end);
  }
  if (settings.rounds == 0) finder.insertUpTo(begin);
  History history;
  std::memset(&history, 0, sizeof history);
  Prices prices;
  for (size_t pos = begin; pos < end;) {
    size_t stop = std::min(end, memberEndAfter(run, pos));
    if (settings.rounds > 0) stop = std::min(stop, pos + kPricedSegment);
    if (settings.rounds > 0)
      parsePriced(tree, pos, stop, settings, history, prices, items);
    else
      parseNormal(finder, pos, stop, settings, history, items);
    pos = stop;
  }
}

// The piece size of a run of `bytes`: the largest that still makes the pieces wanted, a power of
// two between the smallest size and the usual one.
size_t chunkBytesFor(bool lazy, size_t bytes) {
  size_t chunk = lazy ? kLazyChunkBytes : kPricedChunkBytes;
  size_t smallest = lazy ? kSmallestLazyChunk : kSmallestPricedChunk;
  size_t wanted = lazy ? kLazyPiecesWanted : kPricedPiecesWanted;
  while (chunk > smallest && bytes < wanted * chunk) chunk /= 2;
  return chunk;
}

// The pieces' items. A lazy parse gives each thread a stretch of consecutive pieces that share
// one set of chains, so the 1 MB before a piece is entered once per stretch rather than once per
// piece (method 3 on /usr/share/cmake-3.25: 3.53 G instructions to 3.15 G on 15 threads, same output); the
// items do not depend on where the stretches end. The priced parse's trees keep older nodes
// that shape later descents, so there every piece builds its own.
void parseRun(const Run& run, int threads, std::vector<Item>& items, std::atomic<uint64_t>* progress) {
  bool lazy = parseSettingsFor(run.method).rounds == 0;
  size_t chunk = chunkOverride ? chunkOverride : chunkBytesFor(lazy, run.size - run.historyEnd);
  size_t count = (run.size - run.historyEnd + chunk - 1) / chunk;
  std::vector<std::vector<Item>> parts(count);
  auto piece = [&](size_t k, MatchFinder& finder, bool finderReady) {
    size_t begin = run.historyEnd + k * chunk;
    size_t end = std::min(run.size, begin + chunk);
    parseChunk(run, begin, end, finder, finderReady, parts[k]);
    if (progress) *progress += end - begin;
  };
  if (lazy) {
    size_t wanted = threads > 0 ? size_t(threads) : std::max(1u, std::thread::hardware_concurrency());
    size_t stretches = std::min(wanted, count);
    parallelFor(stretches, threads, [&](size_t g) {
      size_t first = g * count / stretches, last = (g + 1) * count / stretches;
      MatchFinder finder;
      size_t begin = run.historyEnd + first * chunk;
      finder.reset(run.data, run.size, begin > kMaxDistance ? begin - kMaxDistance : 0,
                   std::min(run.size, run.historyEnd + last * chunk));
      for (size_t k = first; k < last; k++) piece(k, finder, true);
    });
  } else {
    parallelFor(count, threads, [&](size_t k) {
      MatchFinder unused;
      piece(k, unused, false);
    });
  }
  for (std::vector<Item>& part : parts) items.insert(items.end(), part.begin(), part.end());
}

// ---- 2. Tokens and the choice of multimedia ----

// A stretch of tokens coded with one set of tables.
struct Block {
  bool audio = false;
  int channels = 1;
  size_t first = 0;  // token index
  size_t end = 0;
  uint8_t lengths[kCodeLengthCount];
};

struct MemberTokens {
  size_t first;  // token index of the member's first token
  size_t end;
};

// Counts a token's symbols into freq (the three tables side by side); its extra bits.
inline uint32_t countToken(const Token& t, uint32_t* freq) {
  freq[t.symbol]++;
  if (t.secondTable == DistanceTable) freq[kLiteralSymbols + t.second]++;
  if (t.secondTable == RepeatLengthTable) freq[kLiteralSymbols + kDistanceSymbols + t.second]++;
  return uint32_t(t.extraBits) + uint32_t(t.secondExtraBits);
}

// Bits of the tokens under codes fitted to them (entropy), extra bits included.
double estimatedBits(const Token* tokens, size_t count) {
  static thread_local uint32_t freq[kNormalBlockSize];
  std::memset(freq, 0, sizeof freq);
  double extra = 0;
  for (size_t i = 0; i < count; i++) {
    const Token& t = tokens[i];
    extra += countToken(t, freq);
  }
  double bits = extra;
  uint64_t totals[3] = {0, 0, 0};
  for (int s = 0; s < kNormalBlockSize; s++) {
    totals[s < kLiteralSymbols ? 0 : s < kLiteralSymbols + kDistanceSymbols ? 1 : 2] += freq[s];
  }
  for (int s = 0; s < kNormalBlockSize; s++) {
    if (!freq[s]) continue;
    uint64_t total = totals[s < kLiteralSymbols ? 0 : s < kLiteralSymbols + kDistanceSymbols ? 1 : 2];
    bits += double(freq[s]) * std::log2(double(total) / double(freq[s]));
  }
  return bits;
}

// The tokens of one segment appended: normal ones from its items (history advances), or
// multimedia ones when they are shorter or asked for (predictor and channel advance; history
// stays). Multimedia segments are blocks of their own, added to audioBlocks.
bool tokenizeSegment(const Run& run, size_t begin, size_t end, const Item*& item, int multimedia,
                     History& history, AudioPredictor& predictor, int& channel, std::vector<Token>& tokens,
                     std::vector<uint32_t>& tokenBytes, std::vector<Block>& audioBlocks) {
  size_t first = tokens.size();
  History before = history;
  for (size_t pos = begin; pos < end; pos += item->length, item++) {
    Token t;
    if (tokenForItem(*item, history, t)) {
      tokens.push_back(t);
      tokenBytes.push_back(item->length);
    } else {
      for (size_t k = 0; k < item->length; k++) tokens.push_back(literalToken(run.data[pos + k]));
      tokenBytes.resize(tokens.size(), 1);
    }
  }
  bool forced = multimedia >= 1 && multimedia <= 4;
  bool trial = multimedia == kMultimediaAuto && end - begin >= kAudioTrialMinimum;
  if (!forced && !trial) return false;
  double normalBits = estimatedBits(tokens.data() + first, tokens.size() - first);
  if (trial && normalBits < kAudioTrialBitsPerByte * double(end - begin)) return false;

  Block best;
  std::vector<Token> bestTokens;
  AudioPredictor bestPredictor;
  int bestChannel = channel;
  double bestBits = forced ? -1 : normalBits + 8 * 60;
  for (int channels = 1; channels <= 4; channels++) {
    if (forced && channels != multimedia) continue;
    std::vector<Token> trialTokens;
    Block b;
    b.audio = true;
    b.channels = channels;
    AudioPredictor p = predictor;
    int ch = channel >= channels ? 0 : channel;
    tokenizeAudio(run.data, begin, end, channels, ch, p, trialTokens);
    audioLengthsFor(trialTokens, channels, b.lengths);
    int64_t bits = audioTokenBits(trialTokens, reinterpret_cast<const uint8_t(*)[kAudioSymbols]>(b.lengths)) +
                   8 * 60 * channels;
    if (bestBits < 0 || double(bits) < bestBits) {
      bestBits = double(bits);
      best = b;
      bestTokens.swap(trialTokens);
      bestPredictor = p;
      bestChannel = ch;
    }
  }
  if (bestTokens.empty()) return false;
  tokens.resize(first);
  tokens.insert(tokens.end(), bestTokens.begin(), bestTokens.end());
  tokenBytes.resize(first);
  tokenBytes.resize(tokens.size(), 1);
  best.first = first;
  best.end = tokens.size();
  audioBlocks.push_back(best);
  history = before;
  predictor = bestPredictor;
  channel = bestChannel;
  return true;
}

// ---- 3. Blocks ----

// x log2 x; counts below kTabledCounts (those of most blocks) from a table built once.
constexpr uint32_t kTabledCounts = 1 << 16;
const double* xLog2XTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kTabledCounts);
    for (uint32_t i = 1; i < kTabledCounts; i++) t[i] = double(i) * std::log2(double(i));
    return t;
  }();
  return table.data();
}

inline double xlog2x(const double* table, uint64_t x) {
  return x < kTabledCounts ? table[x] : double(x) * std::log2(double(x));
}

// The table of a normal-block symbol: 0 literals and lengths, 1 distances, 2 repeat lengths.
inline int tableOf(int symbol) {
  return symbol < kLiteralSymbols ? 0 : symbol < kLiteralSymbols + kDistanceSymbols ? 1 : 2;
}

// A stretch of about a cut piece of input: the unit between possible block cuts.
struct CutPiece {
  size_t first, end;                                  // token range
  std::vector<std::pair<uint16_t, uint32_t>> counts;  // used symbols and their counts
  double extra;
};

// A block growing piece by piece, with its estimated bits kept up to date: the codes (entropy,
// from each table's total and sum of f log2 f), the extra bits, and the table block (a fixed
// part plus kTableBitsPerSymbol per used symbol).
struct GrowingBlock {
  uint32_t freq[kNormalBlockSize];
  uint64_t total[3];
  double sumXLogX[3];
  int used;
  double extra;

  void clear() { std::memset(this, 0, sizeof *this); }
  void add(const CutPiece& piece, const double* xlog) {
    for (const auto& [symbol, count] : piece.counts) {
      uint32_t before = freq[symbol];
      freq[symbol] = before + count;
      int t = tableOf(symbol);
      total[t] += count;
      sumXLogX[t] += xlog2x(xlog, before + count) - xlog2x(xlog, before);
      used += before == 0;
    }
    extra += piece.extra;
  }
  void remove(const CutPiece& piece, const double* xlog) {
    for (const auto& [symbol, count] : piece.counts) {
      uint32_t before = freq[symbol];
      freq[symbol] = before - count;
      int t = tableOf(symbol);
      total[t] -= count;
      sumXLogX[t] += xlog2x(xlog, before - count) - xlog2x(xlog, before);
      used -= before == count;
    }
    extra -= piece.extra;
  }
  double bits(const double* xlog) const {
    double b = extra + 19 * 4 + 2 + kSwitchSymbolBits + kTableBitsPerSymbol * used;
    for (int t = 0; t < 3; t++) b += xlog2x(xlog, total[t]) - sumXLogX[t];
    return b;
  }
};

std::vector<CutPiece> cutPieces(const std::vector<Token>& tokens, const std::vector<uint32_t>& tokenBytes,
                                size_t first, size_t end, size_t pieceBytes) {
  std::vector<CutPiece> pieces;
  uint32_t freq[kNormalBlockSize] = {0};
  size_t start = first, bytes = 0;
  double extra = 0;
  for (size_t i = first; i < end; i++) {
    const Token& t = tokens[i];
    extra += countToken(t, freq);
    bytes += tokenBytes[i];
    if (bytes < pieceBytes && i + 1 < end) continue;
    CutPiece piece{start, i + 1, {}, extra};
    for (int s = 0; s < kNormalBlockSize; s++) {
      if (freq[s]) piece.counts.push_back({uint16_t(s), freq[s]});
      freq[s] = 0;
    }
    pieces.push_back(std::move(piece));
    start = i + 1;
    bytes = 0;
    extra = 0;
  }
  return pieces;
}

// The pieces [from, to) as one.
CutPiece mergedPiece(const std::vector<CutPiece>& pieces, size_t from, size_t to) {
  uint32_t freq[kNormalBlockSize] = {0};
  CutPiece merged{pieces[from].first, pieces[to - 1].end, {}, 0};
  for (size_t k = from; k < to; k++) {
    for (const auto& [symbol, count] : pieces[k].counts) freq[symbol] += count;
    merged.extra += pieces[k].extra;
  }
  for (int s = 0; s < kNormalBlockSize; s++) {
    if (freq[s]) merged.counts.push_back({uint16_t(s), freq[s]});
  }
  return merged;
}

// The starts of the blocks of the cheapest cut of the pieces under the estimate, no block
// longer than `longest` pieces. The estimates of the blocks that start at each piece of a batch
// are made in parallel; the cut itself runs in order.
std::vector<size_t> cheapestCut(const std::vector<CutPiece>& pieces, size_t longest, const double* xlog,
                                int threads) {
  // cheapest[k]: bits of the best cut of pieces [0, k); cutAt[k]: where its last block starts.
  size_t n = pieces.size();
  std::vector<double> cheapest(n + 1, std::numeric_limits<double>::infinity());
  std::vector<size_t> cutAt(n + 1, 0);
  cheapest[0] = 0;
  constexpr size_t kStartsPerBatch = 2048;
  std::vector<double> bits(std::min(n, kStartsPerBatch) * longest);
  for (size_t from = 0; from < n; from += kStartsPerBatch) {
    size_t starts = std::min(kStartsPerBatch, n - from);
    parallelFor(starts, threads, [&](size_t r) {
      GrowingBlock block;
      block.clear();
      for (size_t k = 0; k < longest && from + r + k < n; k++) {
        block.add(pieces[from + r + k], xlog);
        bits[r * longest + k] = block.bits(xlog);
      }
    });
    for (size_t i = from; i < from + starts; i++) {
      for (size_t k = 0; k < longest && i + k < n; k++) {
        double total = cheapest[i] + bits[(i - from) * longest + k];
        if (total < cheapest[i + k + 1]) {
          cheapest[i + k + 1] = total;
          cutAt[i + k + 1] = i;
        }
      }
    }
  }
  std::vector<size_t> cuts;
  for (size_t k = n; k > 0; k = cutAt[k]) cuts.push_back(cutAt[k]);
  std::reverse(cuts.begin(), cuts.end());
  return cuts;
}

// Normal tokens [first, end) as blocks: the cheapest cut between steps of kPiecesPerStep pieces
// of about kCutPieceBytes of input, blocks up to kLongestBlockBytes; then each cut moved, one
// after the other, to the piece within a step on either side where the two blocks beside it
// cost least. Measured, method 5 solid, on /usr/share/cmake-3.25: 1,480,940 bytes with 16 KB
// pieces each merged into the block before while one set of tables cost less than two (three
// bits per used symbol); the cheapest cut alone, with three bits and 16 KB pieces 1,480,269,
// 4 KB 1,479,747, 2 KB 1,479,422; with 4.5 bits and 4 KB 1,478,966, 2 KB 1,478,491, 1 KB
// 1,478,210 (2 bits, 2 KB: 1,485,166; 6 bits, 1 KB: 1,478,483) in 66 ms; 1 KB pieces and blocks
// of at most 64 KB 1,480,431, 128 KB 1,478,475, 1 MB 1,478,228. Steps of 4, 8 or 16 pieces with
// the moves: 1,478,183, 1,478,284 or 1,478,649; with 8 the cut costs 5 % of method 3's
// instructions (0.17 G; the cheapest cut alone over 4 KB pieces 0.36 G for 1,589,268 bytes).
void normalBlocks(const std::vector<Token>& tokens, const std::vector<uint32_t>& tokenBytes, size_t first,
                  size_t end, int threads, std::vector<Block>& blocks) {
  const double* xlog = xLog2XTable();
  std::vector<CutPiece> pieces = cutPieces(tokens, tokenBytes, first, end, kCutPieceBytes);
  size_t n = pieces.size();
  std::vector<CutPiece> steps;
  for (size_t k = 0; k < n; k += kPiecesPerStep) steps.push_back(mergedPiece(pieces, k, std::min(n, k + kPiecesPerStep)));
  std::vector<size_t> cuts = cheapestCut(steps, kLongestBlockBytes / (kCutPieceBytes * kPiecesPerStep), xlog, threads);
  for (size_t& c : cuts) c *= kPiecesPerStep;
  cuts.push_back(n);
  GrowingBlock before, after;  // the blocks before and after cut k
  for (size_t k = 1; k + 1 < cuts.size(); k++) {
    before.clear();
    after.clear();
    for (size_t i = cuts[k - 1]; i < cuts[k]; i++) before.add(pieces[i], xlog);
    for (size_t i = cuts[k]; i < cuts[k + 1]; i++) after.add(pieces[i], xlog);
    double least = before.bits(xlog) + after.bits(xlog);
    size_t at = cuts[k];
    GrowingBlock left = before, right = after;
    for (size_t c = cuts[k]; c > cuts[k - 1] + 1 && cuts[k] - c + 1 < kPiecesPerStep; c--) {
      left.remove(pieces[c - 1], xlog);
      right.add(pieces[c - 1], xlog);
      double bits = left.bits(xlog) + right.bits(xlog);
      if (bits < least) {
        least = bits;
        at = c - 1;
      }
    }
    left = before;
    right = after;
    for (size_t c = cuts[k]; c + 1 < cuts[k + 1] && c + 1 - cuts[k] < kPiecesPerStep; c++) {
      left.add(pieces[c], xlog);
      right.remove(pieces[c], xlog);
      double bits = left.bits(xlog) + right.bits(xlog);
      if (bits < least) {
        least = bits;
        at = c + 1;
      }
    }
    cuts[k] = at;
  }
  for (size_t k = 0; k + 1 < cuts.size(); k++) {
    Block b;
    b.first = pieces[cuts[k]].first;
    b.end = pieces[cuts[k + 1] - 1].end;
    blocks.push_back(b);
  }
}

// Complete codes that cover every symbol: 214 x 8 + 84 x 9 bits for literals, 16 x 5 + 32 x 6
// for distances, 4 x 4 + 24 x 5 for repeat lengths, 255 x 8 + 2 x 9 for multimedia.
void fixedLengths(bool audio, uint8_t* lengths) {
  if (audio) {
    for (int i = 0; i < kAudioSymbols; i++) lengths[i] = i < 255 ? 8 : 9;
    return;
  }
  for (int i = 0; i < kLiteralSymbols; i++) lengths[i] = i < 214 ? 8 : 9;
  for (int i = 0; i < kDistanceSymbols; i++) lengths[kLiteralSymbols + i] = i < 16 ? 5 : 6;
  for (int i = 0; i < kRepeatLengthSymbols; i++)
    lengths[kLiteralSymbols + kDistanceSymbols + i] = i < 4 ? 4 : 5;
}

void writeTrailingTables(BitWriter& w, StreamState& s) {
  uint8_t lengths[kCodeLengthCount];
  bool audio = !s.audioBlock;
  fixedLengths(audio, lengths);
  writeSwitchSymbol(w, s);
  writeTableBlock(w, s, audio, 1, lengths);
}

// Keeps the last kMaxDistance bytes of the stream for the next member's matches.
void rememberPast(std::vector<uint8_t>& past, const uint8_t* data, size_t size) {
  past.insert(past.end(), data, data + size);
  if (past.size() > kMaxDistance) past.erase(past.begin(), past.end() - long(kMaxDistance));
}

// Every member's packed data: tokens in order, a table block (behind the table-block symbol,
// except at a fresh start) wherever a block begins whose tables are not in force.
void writeRun(StreamState& s, bool fresh, const std::vector<Token>& tokens,
              const std::vector<MemberTokens>& members, std::vector<Block>& blocks,
              std::vector<std::vector<uint8_t>>& packed) {
  size_t b = 0;
  long inForce = -1;
  bool tablesRequired = fresh;
  packed.assign(members.size(), std::vector<uint8_t>());
  for (size_t m = 0; m < members.size(); m++) {
    BitWriter w;
    startBitWriter(w, packed[m]);
    for (size_t at = members[m].first; at < members[m].end;) {
      while (blocks[b].end <= at) b++;
      Block& block = blocks[b];
      if (inForce != long(b)) {
        if (!tablesRequired) writeSwitchSymbol(w, s);
        writeTableBlock(w, s, block.audio, block.channels, block.lengths);
        inForce = long(b);
        tablesRequired = false;
      }
      size_t stop = std::min(block.end, members[m].end);
      writeTokens(w, s, tokens.data() + at, stop - at);
      at = stop;
    }
    if (trailingTables) {
      writeTrailingTables(w, s);
      inForce = -1;
    }
    finishBits(w);
  }
}

bool packRun(const Run& run, const std::vector<int>& multimedia, int threads, StreamState& s, bool fresh,
             std::vector<std::vector<uint8_t>>& packed, std::atomic<uint64_t>* progress) {
  std::vector<Item> items;
  parseRun(run, threads, items, progress);

  if (fresh) freshStart(s);
  std::vector<Token> tokens;
  std::vector<uint32_t> tokenBytes;
  std::vector<MemberTokens> members(run.ends.size());
  std::vector<Block> audioBlocks;
  std::vector<std::pair<size_t, size_t>> normalStretches;  // token ranges between multimedia blocks
  History history = s.history;
  AudioPredictor predictor = s.predictor;
  int channel = s.currentChannel;
  const Item* item = items.data();
  size_t pos = run.historyEnd;
  size_t stretchFirst = 0;
  for (size_t m = 0; m < run.ends.size(); m++) {
    members[m].first = tokens.size();
    while (pos < run.ends[m]) {
      // A segment ends at the first item boundary kAudioSegment bytes on, or at the member end.
      size_t end = pos;
      const Item* scan = item;
      while (end < run.ends[m] && end - pos < kAudioSegment) end += (scan++)->length;
      size_t first = tokens.size();
      if (tokenizeSegment(run, pos, end, item, multimedia[m], history, predictor, channel, tokens, tokenBytes,
                          audioBlocks)) {
        if (first > stretchFirst) normalStretches.push_back({stretchFirst, first});
        stretchFirst = tokens.size();
      }
      pos = end;
    }
    members[m].end = tokens.size();
    // A trailing table block after a normal member is multimedia of one channel: channel 0.
    bool endsAudio =
        !audioBlocks.empty() && audioBlocks.back().end == tokens.size() && tokens.size() > members[m].first;
    if (trailingTables && !endsAudio) channel = 0;
  }
  if (tokens.size() > stretchFirst) normalStretches.push_back({stretchFirst, tokens.size()});

  // Blocks in token order: the multimedia ones as made, the normal stretches cut and merged.
  std::vector<Block> blocks;
  size_t a = 0;
  for (const auto& stretch : normalStretches) {
    while (a < audioBlocks.size() && audioBlocks[a].first < stretch.first) blocks.push_back(audioBlocks[a++]);
    normalBlocks(tokens, tokenBytes, stretch.first, stretch.second, threads, blocks);
  }
  while (a < audioBlocks.size()) blocks.push_back(audioBlocks[a++]);
  for (Block& b : blocks) {
    if (!b.audio) normalLengthsFor(tokens.data() + b.first, b.end - b.first, b.lengths);
  }
  writeRun(s, fresh, tokens, members, blocks, packed);
  s.history = history;
  s.predictor = predictor;
  return true;
}

}  // namespace

void setRar20TrailingTables(bool on) { trailingTables = on; }
void setRar20Threads(int threads) { threadCount = threads; }
void setRar20ChunkBytes(size_t bytes) { chunkOverride = bytes; }

bool compressRar20Run(const std::vector<Rar20RunMember>& members, int method, bool continueSolid,
                      std::vector<std::vector<uint8_t>>& packed, std::atomic<uint64_t>* progress,
                      std::string& error) {
  Compressor& c = compressor;
  StreamState& s = c.state;
  bool fresh = !continueSolid;
  if (!fresh && !s.normalTables && !s.audioTables[0]) {
    // Only a fresh member with data reads tables; without them a continuation cannot decode.
    error = "a solid continuation needs an earlier non-empty format 2.0 member";
    return false;
  }
  if (fresh) c.past.clear();
  std::vector<uint8_t> buffer(c.past);
  Run run;
  run.historyEnd = buffer.size();
  std::vector<int> multimedia;
  for (const Rar20RunMember& m : members) {
    buffer.insert(buffer.end(), m.data, m.data + m.size);
    run.ends.push_back(buffer.size());
    multimedia.push_back(m.multimedia);
  }
  run.data = buffer.data();
  run.size = buffer.size();
  run.method = method;
  if (!packRun(run, multimedia, threadCount, s, fresh, packed, progress)) {
    error = "cannot compress";
    return false;
  }
  rememberPast(c.past, buffer.data() + run.historyEnd, buffer.size() - run.historyEnd);
  return true;
}

bool compressRar20Fresh(const std::vector<Rar20RunMember>& members, int method,
                        std::vector<std::vector<uint8_t>>& packed, std::atomic<uint64_t>* progress) {
  packed.assign(members.size(), std::vector<uint8_t>());
  if (members.empty()) return true;
  std::vector<StreamState> last(1);
  parallelFor(members.size(), threadCount, [&](size_t i) {
    StreamState local{};
    Run run;
    run.data = members[i].data;
    run.size = members[i].size;
    run.historyEnd = 0;
    run.ends = {members[i].size};
    run.method = method;
    std::vector<std::vector<uint8_t>> one;
    packRun(run, {members[i].multimedia}, 1, local, true, one, progress);
    packed[i].swap(one[0]);
    if (i + 1 == members.size()) last[0] = local;
  });
  compressor.state = last[0];
  compressor.past.clear();
  rememberPast(compressor.past, members.back().data, members.back().size);
  return true;
}

bool compressRar20(const CompressRequest& request, std::vector<uint8_t>& packed, std::string& error) {
  Compressor& c = compressor;
  StreamState& s = c.state;
  bool fresh = !request.continueSolid;
  if (request.size == 0) {
    if (fresh) {
      freshStart(s);
      c.past.clear();
    } else if (!s.normalTables && !s.audioTables[0]) {
      error = "a solid continuation needs an earlier non-empty format 2.0 member";
      return false;
    }
    // The window ends the member before any tables; only the look-ahead reads its data.
    if (!fresh && trailingTables) {
      BitWriter w;
      startBitWriter(w, packed);
      writeTrailingTables(w, s);
      finishBits(w);
    }
    return true;
  }
  std::vector<std::vector<uint8_t>> out;
  if (!compressRar20Run({{request.data, request.size, request.multimedia}}, request.method,
                        request.continueSolid, out, nullptr, error)) {
    return false;
  }
  packed.insert(packed.end(), out[0].begin(), out[0].end());
  return true;
}
