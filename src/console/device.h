#pragma once
// Break checking: the process's own disposition of Ctrl-C.

// Off: Ctrl-C and Ctrl-Break are ordinary keys and end nothing.
void SetBreakChecking(bool on);
