#pragma once
// The terminal backend: presents the screen buffer through ncursesw and reads its keys.

#include <string>

// Takes over the terminal. On failure returns false with a message for the user and leaves
// the terminal as it was.
bool StartTerminalConsole(std::string& error);
// Gives the terminal back (also done by the text-mode restore at shutdown).
void StopTerminalConsole();

// When standard input was a capture (read whole already), the keys come from the controlling
// terminal instead: standard input is reopened on /dev/tty. False with a message when there is
// none.
bool TakeKeysFromControllingTerminal(std::string& error);
