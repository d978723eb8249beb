#pragma once
// A file operation's result code shown on the screen.

#include <cstdint>

// Writes ErrorText (text/error_text.h) at the cursor and ends the line.
void ShowError(int16_t code);
