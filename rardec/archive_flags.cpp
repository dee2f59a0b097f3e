// The archive flags of the main header, set by the container and read by both decoders.
#include "rar_member_header.h"

uint16_t archiveFlags;
