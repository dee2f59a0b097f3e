// Texts of the LHA stub beyond the shell's. Sources are UTF-8; the stub stores them as
// Windows-1252.
#pragma once

extern const char textLhaNotFound[];      // no header within the scan limit
extern const char textStubDamaged[];      // the self-check over the stub failed
extern const char textMethodUnsupported[];  // lh2, lh3, lh7 and unknown methods
