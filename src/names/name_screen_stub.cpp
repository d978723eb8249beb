// Placeholder until the names screen lands.
#include "console/line_input.h"
#include "names/name_screen.h"
#include "names/station_entry.h"
void RunNameAssignment() {}
