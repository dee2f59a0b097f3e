// The RAR stub's own texts (UTF-8 here, Windows-1252 at run time).
#pragma once

extern const char textRarNotFound[];   // "RAR-Archiv nicht gefunden."
extern const char textStubDamaged[];   // "Der Selbstentpacker ist beschädigt."
extern const char textEncrypted[];     // "Die Datei ist verschlüsselt."
extern const char textPartial[];       // "Die Datei ist nur teilweise in diesem Archiv"
extern const char textUnsupported[];   // "Version nicht unterstützt."
