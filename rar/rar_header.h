// The block walk over the RAR archive, the location of the archive behind the stub and the
// checks of its file headers. The header record itself is the decoders' input
// (rardec/rar_member_header.h).
#pragma once
#include <stdint.h>

#include "rardec/rar_member_header.h"

// The file header of the member being handled by the driver (second pass).
extern MemberHeader memberHeader;

// Finds the marker behind the stub, checks the stub, reads the main header. Returns the offset
// behind the main header (read position there), -1 after a failed read or self-check, -2 if no
// marker was found. Every negative result has shown its message and set errorFlag.
int32_t locateRarArchive();
// Completes the stored marker; the very first action of the program.
void completeRarMarker();

// Walks from the block at offset (the read position) to the next file header. Returns its
// offset with the 32 fixed bytes in header and the read position at its name; -2 at the end of
// the file exactly at a block boundary; -1 after a failed read or seek, a block that would not
// move the walk forward, or a cancel.
int32_t nextFileHeader(MemberHeader* header, int32_t offset);
// The header CRC matches (over bytes 2..31 and the name) and headerSize holds the name.
int checkFileHeader(const MemberHeader* header, const unsigned char* name);
// Directory entry: unpackedSize 0 and either attribute 0x10 with hostOs <= 2, or unpack
// version 20 with all of the flags 0xE0.
int isDirectoryEntry(const MemberHeader* header);
// The attributes to apply, in DOS form: the stored word up to Win32; for permission bits
// read-only exactly when the owner may not write, and the archive bit for a file; for other
// systems only the archive bit for a file. Never hidden or system from a system that has none.
uint32_t memberAttributes(const MemberHeader* header, int isDirectory);
