// Settings of the format 2.0 compressor beyond CompressRequest (rar_writer.h). Host only.
#pragma once

// When on, every member but an empty fresh one ends with a table block for the next member,
// which only the decoder's end-of-member look-ahead reads (for an empty member it is all of its
// packed data): a block of the other kind (multimedia after normal, normal after multimedia)
// with fixed lengths. Off by default; tests use it.
void setRar20TrailingTables(bool on);
