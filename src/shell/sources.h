#pragma once
// What the options name is opened here, before the terminal is taken, so that a failure is told
// on the user's own screen.

#include <string>
#include <vector>

#include "shell/options.h"

// 0, or the exit status with `error` saying why in one line (without the program's name).
int PrepareSources(const ProgramOptions& options, std::string& error);

// Lines for standard error once the terminal is the user's again (bad lines skipped in the
// names files, and the like).
const std::vector<std::string>& MessagesAfterExit();

// The metrics file, if one was asked for: kept up to date during monitor runs, written once
// more here at the end.
void FinishMetrics();
