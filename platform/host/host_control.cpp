// The one record of what the runner and the tests set in the host backend; a file of its own so
// that tests of single core parts link it without the rest of the backend.
#include "host_control.h"

HostControl hostControl;
