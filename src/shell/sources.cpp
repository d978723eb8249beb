#include "shell/sources.h"

// Nothing to open yet: every source still runs the synthetic traffic. Live capture, capture
// files, the names files and the metrics file are opened here as they are wired in, each
// failure returning 1.
int PrepareSources(const ProgramOptions&, std::string& error) {
    error.clear();
    return 0;
}
