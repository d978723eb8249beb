#pragma once
// A file operation's result code shown on the screen, or told on the command line.

#include <cstdint>
#include <string_view>

class Screen;

// Writes ErrorText (text/error_text.h) at the cursor and ends the line.
void ShowError(Screen& screen, int16_t code);

// For standard error: ErrorText, or for the codes of the command line's own files that the
// error table does not have (files.h), what the file is instead of a regular one ("a FIFO, not
// a regular file") or that it is too large.
std::string_view FileErrorText(int16_t code);
