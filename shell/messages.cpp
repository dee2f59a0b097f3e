/*
 * Holds the German wording as constant arrays, with SFX_RAR choosing the archive-specific ones.
 * The header must come first: its extern declarations give these constants external linkage, which
 * a namespace-scope const otherwise lacks in C++.
 */
#include "messages.h"

const char captionError[] = "Fehler";
const char captionWarning[] = "Warnung";
const char captionRun[] = "Ausführen";

const char textArchiveCorrupt[] = "Das Archiv ist beschädigt.";
const char textCannotWrite[] = "Die Datei kann nicht geschrieben werden.";
const char textCannotCreateDirectory[] = "Das Verzeichnis kann nicht erzeugt werden.";
const char textNotEnoughSpace[] =
    "Auf dem Datenträger ist nicht genug Platz frei.\nSoll das Archiv trotzdem entpackt werden?";
const char textStopExtracting[] = "Soll das Entpacken ganz abgebrochen werden?";
const char textReallyCancel[] = "Wollen Sie wirklich abbrechen?";
const char textStartSetup[] = "Soll Setup jetzt gestartet werden?";
const char textPathInvalid[] = "Der Pfad ist nicht korrekt.";
const char textBrowseTitle[] = "Zielverzeichnis:";

const char textReplaceStart[] = "Soll die Datei\n";
const char textReplaceEnd[] = "\nersetzt werden?";
const char textReplaceProtected[] = "\nEs ist das R, S oder H Attribut gesetzt!";
// Each sizeof counts its own terminator, so taking 2 off leaves one for the joined text: 16 + 17 +
// 42 - 2 = 73 bytes, to which the path's length is added. This works only while the three stay
// arrays, not pointers.
const int32_t textReplaceBytes =
    sizeof(textReplaceStart) + sizeof(textReplaceEnd) + sizeof(textReplaceProtected) - 2;

const char textStubDamaged[] = "Der Selbstentpacker ist beschädigt.";
const char textVersionUnsupported[] = "Version nicht unterstützt.";
#if SFX_RAR
const char textArchiveNotFound[] = "RAR-Archiv nicht gefunden.";
const char textEncrypted[] = "Die Datei ist verschlüsselt.";
const char textPartial[] = "Die Datei ist nur teilweise in diesem Archiv";
#else
const char textArchiveNotFound[] = "LHA-Archiv nicht gefunden.";
#endif
