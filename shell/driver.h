// The extraction driver: two passes over the archive, free-space check, the members.
#pragma once

// One whole extraction into DestinationPath. Outcome in errorFlag and setupPath.
void runExtraction();
