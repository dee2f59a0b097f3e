// The format 2.0 compressor plugged into the archive writer: splits a member into segments,
// chooses per segment between a normal block and multimedia blocks of 1 to 4 channels (and
// between new tables and the tables in force), and writes the packed stream. Solid members
// continue the stream state and the window of the member before.
#include <utility>
#include <vector>

#include "rar20_compress.h"
#include "rar20_encoder.h"
#include "rar20_parse.h"
#include "rar_writer.h"

using namespace rar20;

namespace {

constexpr size_t kSegmentSize = 128 * 1024;   // bytes per table decision
constexpr size_t kAudioTrialMinimum = 4096;   // smaller segments are not tried as multimedia
constexpr int64_t kSwitchSymbolBits = 12;     // rough cost of the table-block symbol

struct Compressor {
  StreamState state;          // the decoder's state after the last member
  std::vector<uint8_t> past;  // the stream's last bytes (at most 1 MB) before the next member
};

Compressor compressor;
bool trailingTables = false;

struct SegmentPlan {
  bool audio = false;
  int channels = 1;
  bool reuse = false;                   // keep the tables in force; no table block
  int64_t bits = -1;                    // estimated packed bits
  std::vector<Token> tokens;
  History history;                      // after the segment (normal)
  AudioPredictor predictor;             // after the segment (multimedia)
  uint8_t lengths[kCodeLengthCount];    // the new lengths, when not reused
};

// Picks new tables or the tables in force, whichever is shorter.
void chooseTables(SegmentPlan& p, const StreamState& s, bool tablesRequired) {
  int64_t data = p.audio ? audioTokenBits(p.tokens, reinterpret_cast<const uint8_t(*)[kAudioSymbols]>(p.lengths))
                         : normalTokenBits(p.tokens, p.lengths);  // every symbol has a code here
  p.bits = data + tableBlockBits(s, p.audio, p.channels, p.lengths) + (tablesRequired ? 0 : kSwitchSymbolBits);
  p.reuse = false;
  if (tablesRequired) return;
  int64_t reused = -1;
  if (p.audio && s.audioBlock && s.channelCount == p.channels) {
    reused = audioTokenBits(p.tokens, s.audioLengths);
  } else if (!p.audio && !s.audioBlock && s.normalTables) {
    reused = normalTokenBits(p.tokens, s.normalLengths);
  }
  if (reused >= 0 && reused <= p.bits) {
    p.bits = reused;
    p.reuse = true;
  }
}

void planNormal(SegmentPlan& p, const StreamState& s, MatchFinder& finder, size_t begin, size_t end,
                const ParseSettings& settings, bool tablesRequired) {
  p.audio = false;
  p.history = s.history;
  parseNormal(finder, begin, end, settings, p.history, p.tokens);
  normalLengthsFor(p.tokens, p.lengths);
  chooseTables(p, s, tablesRequired);
}

void planAudio(SegmentPlan& p, const StreamState& s, const uint8_t* data, size_t begin, size_t end,
               int channels, bool tablesRequired) {
  p.audio = true;
  p.channels = channels;
  p.predictor = s.predictor;
  int channel = s.currentChannel >= channels ? 0 : s.currentChannel;
  tokenizeAudio(data, begin, end, channels, channel, p.predictor, p.tokens);
  audioLengthsFor(p.tokens, channels, p.lengths);
  chooseTables(p, s, tablesRequired);
}

void writeSegment(BitWriter& w, StreamState& s, const SegmentPlan& p, bool tablesRequired) {
  if (!p.reuse) {
    if (!tablesRequired) writeSwitchSymbol(w, s);
    writeTableBlock(w, s, p.audio, p.channels, p.lengths);
  }
  writeTokens(w, s, p.tokens);
  if (p.audio) {
    s.predictor = p.predictor;
  } else {
    s.history = p.history;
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
void rememberPast(std::vector<uint8_t>& past, const CompressRequest& request) {
  past.insert(past.end(), request.data, request.data + request.size);
  if (past.size() > kMaxDistance) past.erase(past.begin(), past.end() - long(kMaxDistance));
}

}  // namespace

void setRar20TrailingTables(bool on) { trailingTables = on; }

bool compressRar20(const CompressRequest& request, std::vector<uint8_t>& packed, std::string& error) {
  Compressor& c = compressor;
  StreamState& s = c.state;
  bool fresh = !request.continueSolid;
  if (fresh) {
    freshStart(s);
    c.past.clear();
  } else if (!s.normalTables && !s.audioTables[0]) {
    // Only a fresh member with data reads tables; without them a continuation cannot decode.
    error = "a solid continuation needs an earlier non-empty format 2.0 member";
    return false;
  }
  BitWriter w;
  w.out = &packed;
  if (request.size == 0) {
    // The window ends the member before any tables; only the look-ahead reads its data.
    if (!fresh && trailingTables) {
      writeTrailingTables(w, s);
      w.align();
    }
    return true;
  }

  std::vector<uint8_t> buffer(c.past);
  size_t base = buffer.size();
  buffer.insert(buffer.end(), request.data, request.data + request.size);
  MatchFinder finder;
  finder.reset(buffer.data(), buffer.size());
  finder.insertUpTo(base);
  ParseSettings settings = parseSettingsFor(request.method);

  bool tablesRequired = fresh;
  for (size_t begin = base; begin < buffer.size(); begin += kSegmentSize) {
    size_t end = begin + kSegmentSize < buffer.size() ? begin + kSegmentSize : buffer.size();
    SegmentPlan best;
    if (request.multimedia == kMultimediaAuto || request.multimedia == kMultimediaOff) {
      planNormal(best, s, finder, begin, end, settings, tablesRequired);
    }
    bool tryAudio = request.multimedia == kMultimediaAuto && end - begin >= kAudioTrialMinimum;
    for (int channels = 1; channels <= 4; channels++) {
      if (!tryAudio && request.multimedia != channels) continue;
      SegmentPlan trial;
      planAudio(trial, s, buffer.data(), begin, end, channels, tablesRequired);
      if (best.bits < 0 || trial.bits < best.bits) best = std::move(trial);
    }
    finder.insertUpTo(end);
    writeSegment(w, s, best, tablesRequired);
    tablesRequired = false;
  }
  if (trailingTables) writeTrailingTables(w, s);
  w.align();
  rememberPast(c.past, request);
  return true;
}
