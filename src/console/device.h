#pragma once
// The speaker, the date and time of day, and break checking.

#include "console/backend.h"

void StartTone(int hz);
void StopTone();

DateTime CurrentDateTime();

// Off: Ctrl-C and Ctrl-Break are ordinary keys and end nothing.
void SetBreakChecking(bool on);

// The text mode is the terminal's own screen: saving it is noting that we took it over, and
// restoring it gives the terminal back the screen it showed before.
int CurrentTextMode();
void SetTextMode80x25();
void RestoreTextMode(int mode);
