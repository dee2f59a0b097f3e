// TEMPORARY stand-in until the format 2.0 decoder lands: every member is refused as damaged.
#include "rardec.h"
#include "../shell/abort.h"

void decodeRar20Member(const MemberHeader&) { abortRaise(abortFrame, Corrupt); }

void lookAheadRar20Tables() { abortRaise(abortFrame, Corrupt); }
