// Entry points of the two RAR decoders and the state they share.
#pragma once
#include <stdint.h>
#include "rar_member_header.h"
#include "rarrules/match_history.h"
#include "rarrules/rar15_codes.h"

// Decode one member into the output window (startRarWindow, putRarByte, copyRarMatch); the bit reader is
// started on its packed data. They never return: every end is a raise of the abort escape.
[[noreturn]] void decodeRar20Member(const MemberHeader& header);
[[noreturn]] void decodeRar15Member(const MemberHeader& header);

// Format 2.0 end-of-member look-ahead, called after OutputFilled when at least 5 packed bytes
// of the member are unread: decodes one symbol with the table in force (audioTables of the
// current channel in a multimedia block, else the literal table) and, if it is the table-block
// symbol (256 resp. 269), reads the code tables for the next solid member. Other symbols are
// dropped. A shortage of bits raises Corrupt.
void lookAheadRar20Tables();

// Format 1.5: the start of a member's state; solid 0 is the fresh start (it also clears the
// ring's tail). locateRarArchive calls it once with 0 for a solid archive.
void resetRar15State(int solid);
