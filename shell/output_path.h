// Safe output paths: DestinationPath followed by the cleaned components of a member's path.
#pragma once
#include <stdint.h>

// A new block with the full output path of the '/'-separated member path name[0..length).
char* buildOutputPath(const char* name, int32_t length, int oemNames);
// Cleans one component into target; returns the length written (not terminated).
int32_t sanitizeComponent(const char* source, int32_t length, char* target, int oemNames);
int isNameCharAllowed(unsigned char byte);
