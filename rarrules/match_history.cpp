/*
 * Defines the one match history in static storage, zeroed at program start.
 */
#include "match_history.h"

MatchHistory matchHistory;
