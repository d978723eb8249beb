#pragma once
// What the options name is opened here, before the terminal is taken, so that a failure is told
// on the user's own screen.

#include <string>

#include "shell/options.h"

// 0, or the exit status with `error` saying why in one line (without the program's name).
int PrepareSources(const ProgramOptions& options, std::string& error);
