#pragma once
// The terminal backend: presents the screen buffer through ncursesw and reads its keys.

#include <string>

// Takes over the terminal. On failure returns false with a message for the user and leaves
// the terminal as it was.
bool StartTerminalConsole(std::string& error);
// Gives the terminal back (also done by the text-mode restore at shutdown).
void StopTerminalConsole();
