// Every text the stub shows in its message boxes and dialogs, one table per stub (SFX_RAR
// chooses the format's own). Sources are UTF-8; the compiler stores them as Windows-1252.
#pragma once
#include <stdint.h>

extern const char captionError[];    // "Fehler"
extern const char captionWarning[];  // "Warnung"
extern const char captionRun[];      // "Ausführen"

extern const char textArchiveCorrupt[];
extern const char textCannotWrite[];
extern const char textCannotCreateDirectory[];
extern const char textNotEnoughSpace[];
extern const char textStopExtracting[];
extern const char textReallyCancel[];
extern const char textStartSetup[];
extern const char textPathInvalid[];
extern const char textBrowseTitle[];  // the folder browser's line above the tree

// The question before a file is replaced: start, the path, end, and the line added when the
// file is read-only, hidden or system.
extern const char textReplaceStart[];
extern const char textReplaceEnd[];
extern const char textReplaceProtected[];
extern const int32_t textReplaceBytes;  // all three and a terminator, the path left out

extern const char textStubDamaged[];         // the self-check over the stub failed
extern const char textArchiveNotFound[];     // "LHA-Archiv ..." or "RAR-Archiv nicht gefunden."
extern const char textVersionUnsupported[];  // a method or format version the stub lacks
#if SFX_RAR
extern const char textEncrypted[];
extern const char textPartial[];  // a member split across volumes
#endif
