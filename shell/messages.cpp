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
