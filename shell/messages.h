// The shell's texts and captions. Sources are UTF-8; the compiler stores them as Windows-1252.
#pragma once

extern const char captionError[];     // "Fehler"
extern const char captionWarning[];   // "Warnung"
extern const char captionRun[];       // "Ausführen"

extern const char textArchiveCorrupt[];
extern const char textCannotWrite[];
extern const char textCannotCreateDirectory[];
extern const char textNotEnoughSpace[];
extern const char textStopExtracting[];
extern const char textReallyCancel[];
extern const char textStartSetup[];
extern const char textPathInvalid[];
