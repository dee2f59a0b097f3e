/*
 * Defines the run's shared state, which static storage starts zeroed.
 */
#include "run_state.h"

RunState runState;
char DestinationPath[kPathCapacity];
