// Placeholder until the names file lands.
#include "names/names_file.h"
FixedString<255> NamesFileName;
bool LoadNames() { return true; }
bool SaveNames() { return true; }
