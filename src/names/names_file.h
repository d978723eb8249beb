#pragma once
// Saving station names to a names file and merging one back into the table.

#include "console/text.h"

extern FixedString<255> NamesFileName;

bool LoadNames();
bool SaveNames();
