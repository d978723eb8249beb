#pragma once
// Texts for the result codes of file operations.

#include <cstdint>
#include <string_view>

class Screen;

std::string_view ErrorText(int16_t code);
// Writes ErrorText at the cursor and ends the line.
void ShowError(Screen& screen, int16_t code);
