// Decoding one RAR member into the open output file (the stub's decodeMember).
#pragma once
#include "rar_header.h"

// 1 when the member was unpacked completely, its CRC matched and its time was set; 0 after
// showing the member's one message (or none when the user cancelled).
int decodeRarMember(const MemberHeader& header);
