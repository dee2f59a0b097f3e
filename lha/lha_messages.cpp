/*
 * Holds German message texts; the header's extern declarations give these constants external
 * linkage.
 */
#include "lha_messages.h"

const char textLhaNotFound[] = "LHA-Archiv nicht gefunden.";
const char textStubDamaged[] = "Der Selbstentpacker ist beschädigt.";
const char textMethodUnsupported[] = "Version nicht unterstützt.";
