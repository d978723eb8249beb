#pragma once
// A file operation's result code shown on the screen.

#include <cstdint>

class Screen;

// Writes ErrorText (text/error_text.h) at the cursor and ends the line.
void ShowError(Screen& screen, int16_t code);
