// Members of a wrapped archive that would come out hidden or system on Windows: naming them,
// and writing them with plain attributes instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive_scan.h"

// The line about the members of scan that come out hidden or system (how many, the first few
// by name), worded for whether they are written plain; empty if there are none.
std::string hiddenOrSystemReport(const ArchiveScan& scan, bool writtenPlain);

// Clears hidden and system of those members in data, keeping every other bit, and rewrites the
// checks that cover the changed bytes: the byte-sum of LHA levels 0 and 1, the LHA header CRC,
// the RAR header CRC.
void writePlainAttributes(std::vector<uint8_t>& data, const ArchiveScan& scan);
