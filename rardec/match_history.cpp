/*
 * Holds the shared match history that the format 1.5 decoder works on.
 */
#include "rardec.h"

MatchHistory matchHistory;
