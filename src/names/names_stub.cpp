// Placeholder until the names screen lands.
#include "names/name_screen.h"
#include "names/names_file.h"
FixedString<255> NamesFileName;
void RunNameAssignment() {}
