#pragma once
// The terminal backend: presents the screen buffer through ncursesw and reads its keys.

#include <memory>
#include <string>

#include "console/backend.h"
#include "console/timer.h"

// Takes over the terminal and starts the ticks' thread. On failure returns null with a line for
// standard error (the program's name first, as every line there) and leaves the terminal as it
// was. Should the terminal's input go away, the ticks are stopped before the program ends.
std::unique_ptr<ConsoleBackend> StartTerminalConsole(std::string& error, TickTimer& ticks);
// Gives the terminal back (also done by the console's LeaveScreen at shutdown).
void StopTerminalConsole(ConsoleBackend& terminal, TickTimer& ticks);

// When standard input was a capture (read whole already), the keys come from the controlling
// terminal instead: standard input is reopened on /dev/tty. False with a line for standard
// error when there is none.
bool TakeKeysFromControllingTerminal(std::string& error);
