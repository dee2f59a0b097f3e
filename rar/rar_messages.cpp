/*
 * Holds the RAR stub's German message texts; the included extern declarations give these const
 * arrays external linkage.
 */
#include "rar_messages.h"

const char textRarNotFound[] = "RAR-Archiv nicht gefunden.";
const char textStubDamaged[] = "Der Selbstentpacker ist beschädigt.";
const char textEncrypted[] = "Die Datei ist verschlüsselt.";
const char textPartial[] = "Die Datei ist nur teilweise in diesem Archiv";
const char textUnsupported[] = "Version nicht unterstützt.";
