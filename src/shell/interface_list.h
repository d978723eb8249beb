#pragma once
// The listing behind -D.

#include <cstdio>

// Writes the interfaces one may give to -i, one a line ("1.eth0 [Up, Running, Connected]");
// returns the exit status, 1 (with a line on stderr) when they cannot be listed or written.
int ListInterfacesForUser(std::FILE* out);
