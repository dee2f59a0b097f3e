// Format 1.5 adaptive state: the records, the fresh start and the rescale.
#include "rar15_model.h"

Rar15State rar15State;
OrderList literalOrder;
OrderList distanceOrder;
OrderList flagOrder;
unsigned char shortDistanceList[256];

void rescaleOrderList(OrderList& list) {
  // Entries keep their places, so the order by falling counter holds: places 0..31 get 7, places
  // 224..255 get 0.
  for (uint32_t place = 0; place < 256; place++)
    list.entries[place] = static_cast<uint16_t>((list.entries[place] & 0xFF00) | (7 - place / 32));
  // Group starts follow the new counters: 32 entries exceed 6, so group 6 begins at place 32.
  for (uint32_t counter = 0; counter < 256; counter++)
    list.groupStart[counter] = static_cast<unsigned char>(counter < 7 ? 32 * (7 - counter) : 0);
}

static void clearGroupStarts(OrderList& list) {
  for (uint32_t counter = 0; counter < 256; counter++) list.groupStart[counter] = 0;
}

// Values by place with all counters 0; the flag list starts 0x00, 0xFF, 0xFE, ..., 0x01.
static void initRar15Lists() {
  for (uint32_t place = 0; place < 256; place++) {
    literalOrder.entries[place] = static_cast<uint16_t>(place << 8);
    distanceOrder.entries[place] = static_cast<uint16_t>(place << 8);
    flagOrder.entries[place] = static_cast<uint16_t>(((256 - place) & 0xFF) << 8);
    shortDistanceList[place] = static_cast<unsigned char>(place);
  }
  // With all counters 0, no entry exceeds any counter, so each group start is 0.
  clearGroupStarts(literalOrder);
  clearGroupStarts(distanceOrder);
  clearGroupStarts(flagOrder);
  literalOrder.rescaleAt = 0xA1;
  // A counter stops at 0xFF: the next take rescales first, so adding one cannot carry into the
  // value byte.
  distanceOrder.rescaleAt = 0xFF;
  flagOrder.rescaleAt = 0xFF;
  rescaleOrderList(distanceOrder);
}

void resetRar15Model(int solid) {
  Rar15State& s = rar15State;
  if (!solid) {
    // Zero averages select short code A, the unary length code and, for distances, PlaceCode0.
    s.avgDistancePlace = 0;
    s.avgShortLength = 0;
    s.avgLongLength = 0;
    s.nearMatchScore = 0;
    s.literalRunCount = 0;
    s.shortVariant = 0;
    MatchHistory& h = matchHistory;
    h.lastDistance = 0;
    h.lastLength = 0;
    for (int i = 0; i < 4; i++) h.oldDistances[i] = 0;
    h.oldDistanceIndex = 0;
    // Lies in 0xE00..0x35FF, so the first literal uses PlaceCode1.
    s.avgLiteralPlace = 0x3500;
    s.bonusDistance = kBonusDistanceNear;
    s.literalWeight = 0x80;
    s.matchWeight = 0x80;
    initRar15Lists();
  }
  // literalRunCount is not cleared here: in a solid member it continues from the previous one.
  s.flagBitsLeft = 0;
  s.flagByte = 0;
  s.literalRunMode = 0;
  s.repeatCount = 0;
}
